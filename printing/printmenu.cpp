#include "printmenu.h"

#include "core/dialogs.h"
#include "core/messages.h"
#include "core/patterns/gridview.h"
#include "core/rights.h"
#include "core/textutil.h"

#include <QMenu>

#include <algorithm>

QString MyNoPrintStyleText()
{
    return QStringLiteral("本地没有打印样式！\r\n请在导航页点击“需更新打印样式”同步打印样式，或在打印配置中新增样式。");
}

QString MyGoodsPrintRefusal() { return MyRefusalText(TMyRightPath::Base, QStringLiteral("产品目录"), 7); }

bool MyCheckGoodsPrintRight(QWidget* parent)
{
    if (MyHasRight(QLatin1String(kMyGoodsPrintRight)))
        return true;
    MyShowInfo(MyPassText(MyGoodsPrintRefusal()), parent);
    return false;
}

QMenu* MyBuildPrintMenu(QWidget* owner, QMenu*& PM_Print, std::function<void(int type, int style)> onChoose)
{
    if (PM_Print) {
        PM_Print->clear();
        PM_Print->deleteLater();
    }
    PM_Print = new QMenu(owner);
    PM_Print->setObjectName(QStringLiteral("PM_Print"));
    PrintStyleStore store;
    for (const PrintStyleItem& s : store.listProductStyles()) {
        QString caption = s.stylename;
        caption.replace(QLatin1Char('&'), QLatin1String("&&"));  // no accelerator of its own
        QAction* a = PM_Print->addAction(caption);
        a->setObjectName(QStringLiteral("DefaultName_%1").arg(s.RecID));
        a->setData(s.RecID);
        a->setProperty("flag2", s.flag2);
        const int type = s.flag2, style = s.RecID;
        QObject::connect(a, &QAction::triggered, owner, [onChoose, type, style] {
            if (onChoose)
                onChoose(type, style);
        });
    }
    return PM_Print;
}

bool MyPopupPrintMenu(QWidget* owner, QWidget* button, QMenu*& PM_Print, std::function<void(int type, int style)> onChoose)
{
    if (!MyCheckGoodsPrintRight(owner))
        return false;
    MyBuildPrintMenu(owner, PM_Print, std::move(onChoose));
    // An empty menu would pop up as nothing and swallow the next click.
    if (PM_Print->actions().isEmpty()) {
        MyShowInfo(MyNoPrintStyleText(), owner);
        return false;
    }
    MyPopupUnder(button, PM_Print);
    return true;
}

QString MyGoodsCondition(const QList<qint64>& ids)
{
    QString c;
    for (qint64 id : ids)
        c += (c.isEmpty() ? QStringLiteral(" a.goodsid=") : QStringLiteral(" or a.goodsid=")) + QString::number(id);
    return c;
}

QList<qint64> MySelectedGoodsIds(const TMyGridView& view, const QString& keyField)
{
    QList<qint64> ids;
    if (!view.grid || !view.table)
        return ids;
    const int key = view.table->columnIndex(keyField);
    if (key < 0)
        return ids;
    QList<int> rows = view.grid->selectedRows();
    std::sort(rows.begin(), rows.end());
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const int r = view.grid->sourceRow(*it);
        if (r < 0 || r >= view.table->rowCount())
            continue;
        bool ok = false;
        const qint64 id = view.table->value(r, key).toLongLong(&ok);
        if (ok)
            ids << id;
    }
    return ids;
}

int PrintSelection(QWidget* window, TMyGridView& view, int type, int style)
{
    if (!MyCheckGoodsPrintRight(window))
        return 0;
    const QList<qint64> ids = MySelectedGoodsIds(view, view.KeyField.isEmpty() ? QStringLiteral("goodsid") : view.KeyField);
    if (ids.isEmpty())
        return 0;
    vrn::MemTable* table = view.table;
    QAbstractItemModel* model = view.model;
    const QString keyField = view.KeyField.isEmpty() ? QStringLiteral("goodsid") : view.KeyField;
    auto counter = [table, model, keyField](const QList<qint64>& keys) {
        return [table, model, keyField, keys](int pages, const QString&) {
            if (pages > 0 && table)
                MyCountPrinted(*table, keyField, keys, model);
        };
    };
    QList<TMyPrintJobSpec> jobs;
    if (type != 0) {
        for (qint64 id : ids) {
            TMyPrintJobSpec s;
            s.RecID = style;
            s.tbid = int(id);
            s.keys = {id};
            jobs << s;
        }
    } else {
        TMyPrintJobSpec s;
        s.RecID = style;
        s.condition = MyGoodsCondition(ids);
        s.keys = ids;
        jobs << s;
    }
    for (const TMyPrintJobSpec& s : jobs)
        TMyPrintQueue::instance().enqueue(window, s, counter(s.keys));
    return int(jobs.size());
}
