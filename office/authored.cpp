/*
 * Two windows for records that carry their author's id: a list that shows the focused record's
 * content below the grid, and an editing dialog with a title, a content memo and a line telling
 * who changed the record last. The list leaves loading to its TMyListCore and refreshes the
 * content pane from the core's signals. The dialog is filled by fillCommon(), compares its text
 * with the loaded record, and adds its fields to insert and update lists that the caller supplies.
 * Until placeContent() is called, the content widgets have no place in the grid.
 */
#include "authored.h"

#include "officetext.h"

#include "core/dialogs.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/sqltext.h"
#include "platform/widgets/datagrid.h"
#include "core/frameless.h"
#include "platform/widgets/linkmemo.h"

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSizePolicy>
#include <QTabWidget>
#include <QTextBrowser>

// ---- the list ------------------------------------------------------------------------
TMyAuthoredList::TMyAuthoredList(const TMyAuthoredListParams& p, QWidget* owner) : TMyFormDialog(owner)
{
    setWindowTitle(p.caption);
    TMyListParams lp = p.list;
    lp.noQuery = true;
    core = new TMyListCore(this, lp);
    core->cxGrid1->setColumns(p.columns);
    // The same column that insertHead() fills with the id of the session's user.
    core->setAuthorOnly(QStringLiteral("opid"), p.editRefusal, p.deleteRefusal);
    core->openEditor = [this](int flag) { openEditor(flag); };

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    cxRichEdit1 = new QTextBrowser;
    cxRichEdit1->setObjectName(QStringLiteral("cxRichEdit1"));
    // Otherwise the browser would follow a clicked link itself and replace the content shown;
    // anchorClicked passes it to MyOpenUrl() instead.
    cxRichEdit1->setOpenLinks(false);
    cxRichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(cxRichEdit1, &QTextBrowser::anchorClicked, this, [](const QUrl& u) { MyOpenUrl(u.toString()); });
    PageControl1->addTab(cxRichEdit1, p.pageCaption);

    TMyListLayout l;
    l.belowGrid = PageControl1;
    core->layoutWindow(l);
    connect(core->cxGrid1, &vrn::DataGrid::currentRowChanged, this, [this] { showContent(); });
    // A reload can bring new content while the focused row number stays the same, so the row
    // signal alone is not enough.
    connect(core, &TMyListCore::loaded, this, [this] { showContent(); });
    setMinimumSize(kMyMinFormWidth, kMyMinFormHeight);
}

TMyAuthoredList::~TMyAuthoredList() = default;

void TMyAuthoredList::FormShow()
{
    MyDefaultFormSize(this);
    // The condition has to be in place before loading starts.
    core->QueryCondition = listCondition();
    core->StartLoad();
}

void TMyAuthoredList::showContent()
{
    // With no focused row the pane is emptied, so it does not go on showing a record that is gone.
    const int row = core->cxGDBTV_M.focusedRow();
    cxRichEdit1->setHtml(row < 0 ? QString()
                                 : MyLinkedTextHtml(core->FDM_Master1.text(row, QStringLiteral("content"))));
}

void TMyAuthoredList::done(int r)
{
    // QDialog's accept() and reject() both end in done(), so the data is released whichever way
    // the window closes. FormShow() loads it again.
    core->FDM_Master1.close();
    core->DS_Master1->reset();
    QDialog::done(r);
}

// ---- the dialog ----------------------------------------------------------------------
TMyAuthoredEdit::TMyAuthoredEdit(QWidget* owner) : TMyEditDialog(owner)
{
    auto* frame = new QFrame(FieldPanel);
    frame->setObjectName(QStringLiteral("Panel2"));
    frame->setFrameShape(QFrame::StyledPanel);
    auto* outer = new QVBoxLayout(FieldPanel);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    m_grid = new QGridLayout(frame);

    Label1 = new QLabel(QStringLiteral("标题："), frame);
    Edit1 = new QLineEdit(frame);
    Label3 = new QLabel(QStringLiteral("内容："), frame);
    Label4 = new QLabel(QStringLiteral("字符数：0"), frame);
    cxRichEdit1 = new vrn::LinkMemo(frame);
    Label5 = new QLabel(frame);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Label3->setObjectName(QStringLiteral("Label3"));
    Label4->setObjectName(QStringLiteral("Label4"));
    cxRichEdit1->setObjectName(QStringLiteral("cxRichEdit1"));
    Label5->setObjectName(QStringLiteral("Label5"));
    Edit1->setMaxLength(50);
    Edit1->setMinimumWidth(420);
    cxRichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cxRichEdit1->setMinimumHeight(220);
    QPalette gray = Label4->palette();
    gray.setColor(QPalette::WindowText, Qt::gray);
    Label4->setPalette(gray);
    QPalette maroon = Label5->palette();
    maroon.setColor(QPalette::WindowText, QColor(0x80, 0, 0));
    Label5->setPalette(maroon);
    Label5->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The line is built from record texts; as plain text, characters such as '<' in them are not
    // taken for markup.
    Label5->setTextFormat(Qt::PlainText);
    // Its line is there in both modes, as high as its text: adding and editing show one dialog size.
    QSizePolicy keep = Label5->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    Label5->setSizePolicy(keep);
    // A sample used only to measure the height; it is cleared again before the dialog shows.
    Label5->setText(QStringLiteral("管理员最后更新于2000-01-01 00:00:00"));
    Label5->setFixedHeight(Label5->sizeHint().height());
    Label5->clear();
    Label5->hide();
    m_grid->addWidget(Label1, 0, 0);
    m_grid->addWidget(Edit1, 0, 1, 1, 3);
    // Also fires when fillCommon() sets or clears the text, so the counter needs no separate start
    // value. It counts UTF-16 units: an emoji outside the basic plane counts as 2.
    connect(cxRichEdit1, &QPlainTextEdit::textChanged, this, [this] {
        Label4->setText(QStringLiteral("字符数：%1").arg(contentText().size()));
    });
}

// Takes three grid rows from the given one, which must lie below the title in row 0. With row 1
// the heading is in 1, the memo in 2 and the update line in 3; rows in between are free for other
// fields. Only the memo's row takes up extra height.
void TMyAuthoredEdit::placeContent(int row)
{
    auto* head = new QHBoxLayout;
    head->addWidget(Label3);
    head->addWidget(Label4);
    head->addStretch(1);
    m_grid->addLayout(head, row, 0, 1, 4);
    m_grid->addWidget(cxRichEdit1, row + 1, 0, 1, 4);
    m_grid->addWidget(Label5, row + 2, 0, 1, 4);
    m_grid->setRowStretch(row + 1, 1);
}

QWidget* TMyAuthoredEdit::nameEditor() const { return Edit1; }

QString TMyAuthoredEdit::contentText() const { return cxRichEdit1->toPlainText(); }

// A null record means adding: the fields are emptied and the update line is hidden. Otherwise the
// record's first row is shown.
void TMyAuthoredEdit::fillCommon(const vrn::MemTable* r)
{
    if (!r) {
        Edit1->clear();
        cxRichEdit1->clear();
        Label5->hide();
        return;
    }
    Edit1->setText(r->text(0, QStringLiteral("title")));
    cxRichEdit1->setPlainText(MyPlainLineBreaks(r->text(0, QStringLiteral("content"))));
    Label5->setText(r->text(0, QStringLiteral("by_updateop")) + QStringLiteral("最后更新于")
                    + r->text(0, QStringLiteral("updatetime")));
    Label5->show();
}

bool TMyAuthoredEdit::contentChanged() const
{
    // Without a loaded record there is nothing to compare with, so the content counts as changed
    // and gets written.
    if (!FDM_Edit1.isActive() || FDM_Edit1.rowCount() == 0)
        return true;
    // Stored with CR LF or LF alike: only a changed text counts.
    return MyPlainLineBreaks(FDM_Edit1.text(0, QStringLiteral("content"))) != contentText();
}

// An unchanged content is left out of the update altogether.
void TMyAuthoredEdit::updateContent(TMyUpdateList& u) const
{
    if (contentChanged())
        u.raw(QStringLiteral("content"), QStringLiteral("content=") + quoted(contentText()));
}

void TMyAuthoredEdit::setEnterRoad(const QList<QWidget*>& editors)
{
    // The content goes last in the chain. This call has to precede the removal below, which can
    // only take off a filter already installed.
    setEnterChain(editors + QList<QWidget*>{cxRichEdit1});
    // The content keeps Enter for its line breaks.
    cxRichEdit1->removeEventFilter(this);
}

void TMyAuthoredEdit::addAboveButtons(QWidget* w)
{
    // Looks through the direct sub-layouts for the box that holds BitBtn1 and puts the widget just
    // before it. If there is none, the widget is not placed.
    for (int i = 0; layout() && i < layout()->count(); ++i)
        if (auto* col = qobject_cast<QBoxLayout*>(layout()->itemAt(i)->layout()); col && col->indexOf(BitBtn1) >= 0) {
            col->insertWidget(col->indexOf(BitBtn1), w);
            return;
        }
}

// raw() is given finished SQL, so texts passed to it go through here; the escaping inside the
// quotes is left to MyQuoteSql().
QString TMyAuthoredEdit::quoted(const QString& text) { return QLatin1Char('\'') + MyQuoteSql(text) + QLatin1Char('\''); }

// Stamps the new record with the current time and user. Other columns can be added between this
// and insertTail().
void TMyAuthoredEdit::insertHead(TMyInsertList& l) const
{
    l.textAlways(QStringLiteral("title"), Edit1->text());
    l.textAlways(QStringLiteral("content"), contentText());
    l.raw(QStringLiteral("opdate"), quoted(MyNowText()));
    l.raw(QStringLiteral("opid"), QString::number(MySession.opid));
}

// A new record names its creator as its last editor too, so the update line has a time to show
// from the start.
void TMyAuthoredEdit::insertTail(TMyInsertList& l) const
{
    l.raw(QStringLiteral("updatetime"), quoted(MyNowText()));
    l.raw(QStringLiteral("updateopid"), QString::number(MySession.opid));
}

// Stops at the first empty field, so the order of the list decides which one is reported and
// focused. Each empty flag is worked out by the caller beforehand, so the list must be built anew
// for each check.
bool TMyAuthoredEdit::requireAll(std::initializer_list<TMyRequired> fields)
{
    for (const TMyRequired& f : fields)
        if (f.empty) {
            MyShowInfo(MyRequiredText(QString::fromUtf8(f.caption)), this);
            f.field->setFocus();
            return false;
        }
    return true;
}
