#pragma once
// What the notice and the notepad windows share: a list of titled texts whose
// rows only their author may change, with the focused row's text under the grid,
// and an edit dialog with a title, a text and its character counter.

#include "core/patterns/editdialog.h"
#include "core/patterns/form.h"
#include "core/patterns/listwindow.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QTextBrowser;

struct TMyAuthoredListParams {
    QString caption;        // 内部公告
    TMyListParams list;     // view, table, key, sort, rights
    QList<vrn::GridColumn> columns;
    QString pageCaption;    // 公告内容
    QString editRefusal;    // another author's row
    QString deleteRefusal;
};

class TMyAuthoredList : public TMyFormDialog {
    Q_OBJECT
public:
    TMyAuthoredList(const TMyAuthoredListParams& params, QWidget* owner);
    ~TMyAuthoredList() override;

    TMyListCore* core;
    QTabWidget* PageControl1;
    QTextBrowser* cxRichEdit1;  // the focused row's content

    // The content page follows the focused row.
    void showContent();

protected:
    void FormShow() override;
    void done(int r) override;
    // The edit dialog, modally (0 add, 1 edit).
    virtual void openEditor(int editFlag) = 0;
    template <class Dialog>
    void openDialog(int editFlag)
    {
        Dialog d(this);
        d.EditFlag = editFlag;
        d.OpenerView = &core->cxGDBTV_M;
        d.exec();
    }
    // The query condition, built when the window is shown.
    virtual QString listCondition() const { return {}; }
};

class TMyAuthoredEdit : public TMyEditDialog {
    Q_OBJECT
public:
    explicit TMyAuthoredEdit(QWidget* owner = nullptr);

    QLabel* Label1;               // 标题：
    QLineEdit* Edit1;
    QLabel* Label3;               // 内容：
    QLabel* Label4;               // 字符数：n
    QPlainTextEdit* cxRichEdit1;  // content
    QLabel* Label5;               // <who>最后更新于<when>

    // The content as saved: plain text, line breaks as LF.
    QString contentText() const;

protected:
    QWidget* nameEditor() const override;
    // Title, content and the last-update label from the record; empty for a new one.
    void fillCommon(const vrn::MemTable* record);
    bool contentChanged() const;
    // content='...' when the text differs from the loaded one.
    void updateContent(TMyUpdateList& u) const;
    // Rows of the field grid: title at 0, the subclass's rows from 1, content after them.
    QGridLayout* fields() const { return m_grid; }
    void placeContent(int row);
    // Enter walks the editors and ends in the content, where it starts a new line.
    void setEnterRoad(const QList<QWidget*>& editors);
    // The column of save buttons, for a check box above them.
    void addAboveButtons(QWidget* w);
    // An insert starts with title, content, opdate, opid and ends with
    // updatetime, updateopid (now and the logged-in operator).
    void insertHead(TMyInsertList& l) const;
    void insertTail(TMyInsertList& l) const;
    // The first empty field shows caption + "不能为空，请重新输入！" and takes the focus.
    struct TMyRequired {
        bool empty;
        const char* caption;
        QWidget* field;
    };
    bool requireAll(std::initializer_list<TMyRequired> fields);
    static QString quoted(const QString& text);

private:
    QGridLayout* m_grid;
};
