#include "picui.h"

#include "core/messages.h"
#include "core/rights.h"
#include "platform/data/memtable.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/gridutils.h"
#include "platform/widgets/images.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

bool MyPicRightOk(int kind, TMyPicOp op, QWidget* parent)
{
    const QString code = MyPicRightCode(kind, op);
    if (code.isEmpty() || MyHasRight(code))
        return true;
    MyShowInfo(MyPicRefusalText(kind, op), parent);
    return false;
}

std::optional<qint64> MyTransferRate(qint64 bytes, qint64 elapsedMs)
{
    if (elapsedMs <= 0)
        return std::nullopt;
    return ((bytes / 1024) * 1000) / elapsedMs;
}

QStringList MyInfoLines(const vrn::MemTable* t, int row, const QString& nameLabel)
{
    auto v = [&](const char* col) {
        return t && row >= 0 && row < t->rowCount() ? t->text(row, QString::fromLatin1(col)) : QString();
    };
    return {QStringLiteral("编号："), v("by_refercode"), QString(), QStringLiteral("名称："), v("by_refername"), QString(),
            nameLabel, v("username"), QString(), QStringLiteral("备注："), v("remark"), QString(),
            QStringLiteral("文件大小："), v("filesize")};
}

void MyFillInfoText(QTextEdit* edit, const vrn::MemTable* table, int row, const QString& nameLabel)
{
    const QStringList lines = MyInfoLines(table, row, nameLabel);
    const QString labelColour = edit->palette().color(QPalette::WindowText).name();
    QString html = QStringLiteral("<div style=\"font-weight:bold; font-size:13px;\">");
    for (int i = 0; i < lines.size(); ++i) {
        const bool label = i % 3 == 0;
        const QString text = lines[i].isEmpty() ? QStringLiteral("&nbsp;") : lines[i].toHtmlEscaped();
        html += QStringLiteral("<p style=\"margin:0; color:%1;\">%2</p>").arg(label ? labelColour : QStringLiteral("#ff0000"), text);
    }
    html += QStringLiteral("</div>");
    edit->setHtml(html);
    edit->setFocus();
    QTextCursor c = edit->textCursor();
    c.movePosition(QTextCursor::Start);
    edit->setTextCursor(c);
}

void TMyProgressPanel::build(QWidget* parent)
{
    PL_Progress = new QWidget(parent);
    PL_Progress->setObjectName(QStringLiteral("PL_Progress"));
    auto* l = new QHBoxLayout(PL_Progress);
    l->setContentsMargins(4, 0, 4, 0);
    PB_Progress = new QProgressBar(PL_Progress);
    PB_Progress->setObjectName(QStringLiteral("PB_Progress"));
    PB_Progress->setFixedWidth(100);
    QFont bold = PB_Progress->font();
    bold.setBold(true);
    PB_Progress->setFont(bold);
    LB_Progress = new QLabel(PL_Progress);
    LB_Progress->setObjectName(QStringLiteral("LB_Progress"));
    LB_Progress->setFont(bold);
    LB_Progress->setStyleSheet(QStringLiteral("color: green;"));
    l->addWidget(PB_Progress);
    l->addWidget(LB_Progress);
    l->addStretch();
    PL_Progress->hide();
    PB_Progress->hide();
    LB_Progress->hide();
}

void TMyProgressPanel::show(qint64 maximum)
{
    PB_Progress->setMinimum(0);
    PB_Progress->setMaximum(int(qMin<qint64>(maximum, INT_MAX)));
    PB_Progress->setValue(0);
    LB_Progress->clear();
    PL_Progress->show();
    PB_Progress->show();
    LB_Progress->show();
}

void TMyProgressPanel::hide()
{
    LB_Progress->clear();
    LB_Progress->hide();
    PB_Progress->hide();
    PL_Progress->hide();
}

void TMyProgressPanel::setPosition(qint64 position)
{
    PB_Progress->setValue(int(qBound<qint64>(qint64(0), position, qint64(PB_Progress->maximum()))));
}

void TMyProgressPanel::showTransfer(qint64 read, qint64 startTick, qint64* elapsed, qint64* speed)
{
    *elapsed = MyTickCount() - startTick;
    setPosition(read);
    if (const auto rate = MyTransferRate(read, *elapsed)) {
        *speed = *rate;
        LB_Progress->setText(MyRateText(*speed));
    }
}

qint64 MyTickCount()
{
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}

int MyPicViewerKind(int showflag, const QString& filetype)
{
    const QString t = filetype.toUpper();
    if (showflag == 1 || t == QLatin1String(".PSD"))
        return 1;
    if (t == QLatin1String(".PDF"))
        return 2;
    return 0;
}

QString MyFileTypeIcon(const QString& appDir, const QString& filetype)
{
    QString name = filetype.toLower();
    if (name == QLatin1String(".ini"))
        name = QStringLiteral(".txt");
    const QString own = appDir + QStringLiteral("/Filetype/") + name + QStringLiteral(".png");
    if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && QFileInfo(own).isFile())
        return own;
    const QString fallback = appDir + QStringLiteral("/Filetype/.new.png");
    return QFileInfo(fallback).isFile() ? fallback : QString();
}

namespace {
TMyOpenerFn& opener()
{
    static TMyOpenerFn fn;
    return fn;
}
} // namespace

void MySetDocumentOpener(TMyOpenerFn fn) { opener() = std::move(fn); }

bool MyOpenDocument(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isLocalFile() && scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    if (opener())
        return opener()(url);
    return QDesktopServices::openUrl(url);
}

QToolButton* MyAddToolButton(QToolBar* bar, const char* name, const QString& text)
{
    auto* b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    bar->addWidget(b);
    return b;
}

vrn::DataGrid* MyMakeFileGrid(QWidget* parent)
{
    auto* grid = new vrn::DataGrid(parent);
    grid->setObjectName(QStringLiteral("cxGDBTV_M"));
    grid->setSortingEnabled(false);
    grid->setEditable(true);
    QList<QPixmap> images;
    for (const QIcon& i : MyImages::toolbar())
        images << i.pixmap(16, 16);
    grid->setImageList(images);
    vrn::MySetGridStyle(grid);
    return grid;
}

namespace {
// Keeps the described widths as proportions of the grid's width.
class FillWidth : public QObject {
public:
    FillWidth(vrn::DataGrid* grid, QList<QPair<QString, int>> widths) : QObject(grid), m_grid(grid), m_widths(std::move(widths))
    {
        grid->installEventFilter(this);
    }
    void apply()
    {
        QHeaderView* h = m_grid->mainView()->horizontalHeader();
        int total = 0;
        for (const auto& [field, w] : m_widths)
            total += w;
        const int room = m_grid->mainView()->viewport()->width();
        if (total <= 0 || room <= total)
            return;
        for (const auto& [field, w] : m_widths) {
            const int c = m_grid->modelColumnOf(field);
            if (c >= 0)
                h->resizeSection(c, w * room / total);
        }
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == m_grid && (e->type() == QEvent::Resize || e->type() == QEvent::Show))
            QMetaObject::invokeMethod(this, [this] { apply(); }, Qt::QueuedConnection);
        return false;
    }

private:
    vrn::DataGrid* m_grid;
    QList<QPair<QString, int>> m_widths;
};
} // namespace

void MySetFileColumns(vrn::DataGrid* grid, QAbstractItemModel* model, int stateWidth, const QList<TMyFileColumn>& columns)
{
    QList<vrn::GridColumn> described;
    QList<QPair<QString, int>> widths;
    auto add = [&](const char* field, const char* caption, int width, vrn::ColumnKind kind, bool editable) {
        vrn::GridColumn c;
        c.field = QString::fromLatin1(field);
        c.caption = QString::fromUtf8(caption);
        c.width = width;
        c.kind = kind;
        c.readOnly = !editable;
        c.order = int(described.size());
        described << c;
        widths.append({c.field, width});
        return &described.last();
    };
    vrn::GridColumn* state = add("upstatus", "状态", stateWidth, vrn::ColumnKind::Image, false);
    state->imageItems = {{0, kMyRowWaitingImage, QString()}, {1, kMyRowDoneImage, QString()}, {2, kMyRowFailedImage, QString()}};
    state->showDescription = false;
    for (const TMyFileColumn& c : columns)
        add(c.field, c.caption, c.width, c.kind, c.editable);
    grid->setModel(model);
    grid->setColumns(described);
    delete grid->findChild<QObject*>(QStringLiteral("FileGridWidths"), Qt::FindDirectChildrenOnly);
    auto* fill = new FillWidth(grid, widths);
    fill->setObjectName(QStringLiteral("FileGridWidths"));
    fill->apply();
}

QHBoxLayout* MyActionButtonRow(QWidget* parent, const QString& actionText, QPushButton** action, QPushButton** exit)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    *action = new QPushButton(actionText, parent);
    (*action)->setObjectName(QStringLiteral("BitBtn4"));
    *exit = new QPushButton(QStringLiteral("退出(&C)"), parent);
    (*exit)->setObjectName(QStringLiteral("BitBtn1"));
    for (QPushButton* b : {*action, *exit}) {
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    return row;
}
