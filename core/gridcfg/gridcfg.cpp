#include "gridcfg.h"

#include "core/localstore.h"
#include "core/request/requests.h"
#include "core/session.h"
#include "core/sqltext.h"
#include "core/waitloading.h"
#include "core/worker.h"

#include <QCheckBox>
#include <QLabel>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QPointer>
#include <QWidget>

using vrn::FieldType;
using vrn::MemTable;

namespace {

bool isFlagColumn(const QString& name)
{
    static const QStringList flags{QStringLiteral("m_showflag"), QStringLiteral("m_colfixleft"),
                                   QStringLiteral("m_colfixright"), QStringLiteral("d_readonly")};
    return flags.contains(name, Qt::CaseInsensitive);
}

FieldType typeOf(const QSqlField& f)
{
    if (isFlagColumn(f.name()))
        return FieldType::Boolean;
    switch (f.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return FieldType::Int32;
    case QMetaType::Double:
        return FieldType::Double;
    case QMetaType::Bool:
        return FieldType::Boolean;
    default:
        return FieldType::WideString;
    }
}

// Copies the rows of the query into the table with their structure.
void copyQuery(QSqlQuery& q, MemTable& into)
{
    const QSqlRecord rec = q.record();
    MemTable t;
    for (int i = 0; i < rec.count(); ++i) {
        vrn::Column c;
        c.name = rec.fieldName(i);
        c.type = typeOf(rec.field(i));
        t.addColumn(c);
    }
    t.open();
    while (q.next()) {
        QVector<QVariant> row(rec.count());
        for (int i = 0; i < rec.count(); ++i) {
            const QVariant v = q.value(i);
            if (v.isNull())
                continue;
            const FieldType ft = t.column(i).type;
            if (ft == FieldType::Boolean)
                row[i] = v.toInt() != 0;
            else if (ft == FieldType::Int32)
                row[i] = v.toLongLong();
            else if (ft == FieldType::Double)
                row[i] = v.toDouble();
            else
                row[i] = v.toString();
        }
        t.appendStoredRow(vrn::RowState::Unchanged, row, row);
    }
    t.first();
    into = std::move(t);
}

void loadLocal(MemTable& into, const QString& gridName, bool shownOnly, bool labels)
{
    into.close();
    try {
        TMyLocalDb db(TMyStore::GridCfg);
        if (!db.isOpen())
            return;
        QSqlQuery q(db.database());
        const QString sql = (shownOnly && !labels)
            ? QStringLiteral("select * from s_gridcfg where gridname=? and m_showflag=1 order by m_colno asc")
            : QStringLiteral("select * from s_gridcfg where gridname=? order by m_showflag asc,m_colno asc");
        q.prepare(sql);
        q.addBindValue(gridName);
        if (!q.exec())
            return;
        copyQuery(q, into);
    } catch (...) {
    }
}

bool hasRows(const MemTable& t) { return t.isActive() && t.rowCount() > 0; }

QString cfgCondition(const QString& gridName, bool shownOnly)
{
    QString c = QStringLiteral("staffid=%1 and gridname='%2'").arg(MySession.opid).arg(MyQuoteSql(gridName));
    if (shownOnly)
        c += QStringLiteral(" and m_showflag=1");
    return c;
}

QString textOf(const MemTable& t, int row, const char* col) { return t.text(row, QString::fromLatin1(col)); }
int intOf(const MemTable& t, int row, const char* col, int fallback)
{
    const QVariant v = t.value(row, QString::fromLatin1(col));
    bool ok = false;
    const int n = v.toInt(&ok);
    return v.isValid() && ok ? n : fallback;
}
bool flagOf(const MemTable& t, int row, const char* col, bool fallback)
{
    const QVariant v = t.value(row, QString::fromLatin1(col));
    if (!v.isValid())
        return fallback;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString s = v.toString().trimmed().toLower();
    return s == QLatin1String("1") || s == QLatin1String("true");
}

} // namespace

GridColumnCfg MyGridColumnCfg(const MemTable& t, int row)
{
    GridColumnCfg c;
    c.staffid = intOf(t, row, "staffid", 0);
    c.gridname = textOf(t, row, "gridname");
    c.s_truecolname = textOf(t, row, "s_truecolname");
    c.s_bycolname = textOf(t, row, "s_bycolname");
    c.d_colcaption = textOf(t, row, "d_colcaption");
    c.m_colcaption = textOf(t, row, "m_colcaption");
    c.m_colwidth = intOf(t, row, "m_colwidth", 100);
    c.m_colno = intOf(t, row, "m_colno", 0);
    c.m_showflag = flagOf(t, row, "m_showflag", true);
    c.m_colfixleft = flagOf(t, row, "m_colfixleft", false);
    c.m_colfixright = flagOf(t, row, "m_colfixright", false);
    c.d_colproperties = intOf(t, row, "d_colproperties", 0);
    c.d_decimalplaces = intOf(t, row, "d_decimalplaces", -1);
    c.d_readonly = flagOf(t, row, "d_readonly", true);
    c.d_coldisplayformat = textOf(t, row, "d_coldisplayformat");
    return c;
}

QString MyLoadGridCfg(MemTable& cfg, vrn::HttpClient& client, const QString& gridName, bool shownOnly)
{
    const QString sort = shownOnly ? QStringLiteral("m_colno asc") : QStringLiteral("m_showflag desc,m_colno asc");
    MyGetPackData(cfg, client, 0, QStringLiteral("aa_stafflvcfg"), QStringLiteral("*"), sort, 1,
                  cfgCondition(gridName, shownOnly));
    if (hasRows(cfg))
        return MyCfgOwnText;
    MyLoadLocalGridCfg(cfg, gridName, shownOnly);
    return MyCfgDefaultText;
}

void MyLoadLocalGridCfg(MemTable& cfg, const QString& gridName, bool shownOnly)
{
    loadLocal(cfg, gridName, shownOnly, false);
}

QString MyGridCfgCaption(const MemTable& cfg)
{
    const int r = cfg.currentRow();
    return r < 0 ? QString() : cfg.text(r, QStringLiteral("m_colcaption"));
}

void MyLoadLabelCfg(MemTable& labels, vrn::HttpClient& client, const QString& gridName)
{
    MyGetPackData(labels, client, 0, QStringLiteral("aa_stafflvcfg"), QStringLiteral("*"), QStringLiteral("m_colno asc"),
                  1, cfgCondition(gridName, true));
    if (!hasRows(labels))
        MyLoadLocalLabelCfg(labels, gridName);
}

void MyLoadLocalLabelCfg(MemTable& labels, const QString& gridName) { loadLocal(labels, gridName, false, true); }

QString MyLabelCaption(const MemTable& labels, const QString& caption)
{
    const QString colon = QStringLiteral("：");
    if (labels.isActive()) {
        for (int r = 0; r < labels.rowCount(); ++r) {
            if (labels.text(r, QStringLiteral("d_colcaption")) + colon == caption)
                return labels.text(r, QStringLiteral("m_colcaption")) + colon;
        }
    }
    return caption;
}

void MyRelabelForm(const MemTable& labels, QWidget* container)
{
    if (!container)
        return;
    static const QStringList kept{QStringLiteral("LB_UpdateLog"), QStringLiteral("LB_GoodsItem"),
                                  QStringLiteral("LB_BillTitle"), QStringLiteral("LB_RightMsg")};
    const auto children = container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* w : children) {
        if (w->metaObject() == &QLabel::staticMetaObject && !w->isHidden()
            && !kept.contains(w->objectName()) && !w->objectName().contains(QLatin1String("LB_FixedFlag"))) {
            auto* label = static_cast<QLabel*>(w);
            const QString text = MyLabelCaption(labels, label->text());
            label->setText(text);
            QFont f = label->font();
            f.setPointSize(text.size() <= 5 ? 9 : text.size() == 6 ? 7 : 6);
            label->setFont(f);
        }
        MyRelabelForm(labels, w);
    }
}

void MySetCheckBoxes(QWidget* panel, bool checked)
{
    if (!panel)
        return;
    const auto children = panel->findChildren<QCheckBox*>(Qt::FindDirectChildrenOnly);
    for (QCheckBox* box : children) {
        if (box->metaObject() == &QCheckBox::staticMetaObject && box->isEnabled())
            box->setChecked(checked);
    }
}

void MyStartLabelCfg(QWidget* owner, const QString& gridName, const QList<QWidget*>& containers,
                     TMyActivityIndicator* busy, std::function<void()> done)
{
    MySetBusy(busy, true);
    QPointer<QWidget> self(owner);
    QList<QPointer<QWidget>> boxes;
    for (QWidget* c : containers)
        boxes << c;
    QPointer<TMyActivityIndicator> mark(busy);
    MyStartThread(
        [self, gridName, boxes, mark, done](const QPointer<QObject>&) {
            vrn::MemTable labels;
            try {
                vrn::HttpClient client;
                MyLoadLabelCfg(labels, client, gridName);
            } catch (...) {
            }
            try {
                MySyncCall([&] {
                    if (!self)
                        return;
                    if (labels.isActive())
                        for (const QPointer<QWidget>& b : boxes)
                            if (b)
                                MyRelabelForm(labels, b);
                    MySetBusy(mark, false);
                    if (done)
                        done();
                });
            } catch (...) {
            }
        },
        owner);
}
