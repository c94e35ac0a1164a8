#pragma once
// The edit dialog pattern: a modal dialog that loads one record, saves it as an
// insert (保存新增, 保存退出 when adding) or an update (保存退出 when editing), and
// copies the stored row into the opener's table without a reload.
//
// A dialog derives from TMyEditDialog, sets TMyEditParams, builds its editors
// into FieldPanel, and overrides the hooks:
//   fillEditors(record)  - record null: a new record (presets)
//   validate()           - the required fields (MyRequiredText + focus), true to go on
//   buildInsert()/buildUpdate() - the request, with TMyInsertList / TMyUpdateList
// Enter walks setEnterChain's editors and ends on the first enabled save button;
// setMnemonic fills the mnemonic code from the name when it is left empty.
//
// After a successful 保存新增 the dialog goes on in add mode (EditFlag 0,
// RecordId 0), so a later 保存退出 never overwrites the record it was opened on.

#include "gridview.h"

#include "platform/data/memtable.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QLineEdit;
class QPushButton;
class QCheckBox;
class QVBoxLayout;
namespace vrn {
class HttpClient;
}

// Column and value lists of an insert, built side by side.
struct TMyInsertList {
    QStringList columns, values;
    void text(const QString& col, const QString& value);      // left out when empty
    void textAlways(const QString& col, const QString& value);
    void id(const QString& col, qlonglong id);                 // left out when 0
    void flag(const QString& col, bool on);
    void raw(const QString& col, const QString& sqlValue);
    QString fldname() const { return columns.join(QLatin1Char(',')); }
    QString fldcontent() const { return values.join(QLatin1Char(',')); }
};

// The assignments of an update: only the columns that differ from the loaded record.
struct TMyUpdateList {
    const vrn::MemTable* record = nullptr;  // the record as loaded (row 0)
    QStringList assignments;
    QStringList changedColumns;
    bool textChanged(const QString& col, const QString& value) const;
    bool flagChanged(const QString& col, bool on) const;
    void text(const QString& col, const QString& value);
    void flag(const QString& col, bool on);
    void id(const QString& col, qlonglong id);  // 0 writes NULL
    bool changed(const QString& col) const { return changedColumns.contains(col); }
    QString fldcontent() const { return assignments.join(QLatin1Char(',')); }
};

struct TMySaveRequest {
    bool insert = true;
    bool unchanged = false;  // an update with nothing changed: no request, result "no"
    QString tbname, fldname, fldcontent, condition, repeat, tbid;
    int billflag = 0, billid = 0, referbillid = 0;
    QString checkid, checkfld;
    QString reloadView;
};

struct TMyEditParams {
    QString tbname;        // table of inserts and updates
    QString reloadView;    // where the record is loaded from (the table itself for dictionaries)
    QString keyColumn;
    QString addRight;      // e.g. "0100103"
    QString editRight;     // e.g. "0100104"
};

// caption + "不能为空，请重新输入！"
QString MyRequiredText(const QString& caption);

class TMyEditDialog : public QDialog {
    Q_OBJECT
public:
    explicit TMyEditDialog(QWidget* owner = nullptr);
    ~TMyEditDialog() override;

    TMyEditParams EP;
    int EditFlag = 0;
    TMyGridView* OpenerView = nullptr;
    int SaveMode = 0;
    int RecordId = 0;

    vrn::MemTable FDM_Edit1;
    std::unique_ptr<vrn::HttpClient> NHP_Edit1;
    QWidget* FieldPanel;
    QPushButton* BitBtn1;  // 保存新增(&S)
    QPushButton* BitBtn2;  // 保存退出(&A)
    QPushButton* BitBtn3;  // 取消退出(&C)

    void BitBtn1Click();
    void BitBtn2Click();
    void Save();
    // The request the current editors give (GUI thread); throws nothing.
    TMySaveRequest currentRequest();

    bool loadFailed() const { return m_loadFailed; }

Q_SIGNALS:
    void loadedRecord();
    void saved(const QString& result);

protected:
    virtual void fillEditors(const vrn::MemTable* record) = 0;
    virtual bool validate() = 0;
    virtual TMySaveRequest buildInsert() = 0;
    virtual TMySaveRequest buildUpdate() = 0;
    virtual QWidget* nameEditor() const = 0;

    void setEnterChain(const QList<QWidget*>& editors);
    void setMnemonic(QLineEdit* name, QLineEdit* code);
    void focusName();

    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void startLoad();
    void onSaved(const QString& result, vrn::MemTable& stored);
    void copyBack();
    QList<QWidget*> m_chain;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_code = nullptr;
    bool m_shownOnce = false;
    bool m_loadFailed = false;
};
