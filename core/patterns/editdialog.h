#pragma once
// The edit dialog pattern: a modal dialog that loads one record, saves it as an
// insert (保存新增, 保存退出 when adding) or an update (保存退出 when editing), and
// copies the stored row into the opener's table without a reload.
//
// A dialog derives from TMyEditDialog, sets TMyEditParams, builds its editors
// into FieldPanel, and overrides the hooks:
//   fillEditors(record)  - record null: a new record (presets)
//   validate()           - the required fields (MyRequiredText + focus), true to go on
//   buildInsert()/buildUpdate() - the request, with TMyInsertList / TMyUpdateList,
//                          finished by insertRequest/codedInsert and updateRequest
// Enter walks setEnterChain's editors and ends on the first enabled save button;
// setMnemonic keeps an empty mnemonic code following the name (a typed or stored code stays).
//
// After a successful 保存新增 the dialog goes on in add mode (EditFlag 0,
// RecordId 0), so a later 保存退出 never overwrites the record it was opened on.
//
// A save whose reply was lost may have been stored: the dialog says so and keeps
// every value typed; a refusal of the next save (the server's duplicate test)
// then says the record was probably saved already; once the dialog closes, the
// opener reads its list again (OpenerView->reload).
//
// Coded records (customers, staff, products): set EP.codeColumn ("tablecode"),
// EP.codeCaption ("客户编号"), EP.billid (the numbering kind), EP.insertStamps and
// EP.updateStamps, EP.alwaysUpdate, and EP.labelGrid for the operator's label
// captions. Then, for example:
//   TMySaveRequest buildInsert() override {
//       TMyInsertList l;
//       l.text("name", Edit1->text()); l.id("companytypeid", tag); l.date("pdate", d);
//       l.flag("useflag", CheckBox1->isChecked());
//       return codedInsert(l, Edit3->text());   // stamps, then the code last
//   }
//   TMySaveRequest buildUpdate() override {
//       TMyUpdateList u = updateList();
//       u.text("name", Edit1->text()); u.text("tablecode", Edit3->text()); ...
//       return updateRequest(u, EP.codeColumn, Edit3->text());  // stamps at the end
//   }
// The texts of requests: dates 'yyyy-mm-dd', times 'yyyy-mm-dd hh:mm:ss' of the
// client's clock (MyNow), texts quoted with MyQuoteSql. An empty date editor
// reads "0000-00-00": an insert leaves the column out, an update writes null.

#include "form.h"
#include "gridview.h"

#include "core/request/savelists.h"
#include "core/request/writeoutcome.h"

#include "platform/data/memtable.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class TMyActivityIndicator;
class QCheckBox;
class QVBoxLayout;
namespace vrn {
class HttpClient;
}

struct TMyEditParams {
    QString tbname;        // table of inserts and updates
    QString reloadView;    // where the saved record is reloaded from (the table itself for dictionaries)
    QString loadSource;    // where the record is loaded from when it differs (e.g. "v_aa_companylist a")
    QString keyColumn;
    QString addRight;      // e.g. "0100103"
    QString editRight;     // e.g. "0100104"
    // Coded records: the code column, its caption in duplicate messages and the
    // numbering kind the server uses for an empty code (customers 2).
    QString codeColumn;    // "tablecode"
    QString codeCaption;   // "客户编号"
    int billid = 0;
    bool insertStamps = false;  // startdate, updatetime, updateopid on insert (codedInsert)
    bool updateStamps = false;  // updatetime, updateopid at the end of every update sent
    bool alwaysUpdate = false;  // send the update even when nothing changed (never "no")
    QString labelGrid;     // grid key whose label captions relabel FieldPanel on show
    QStringList copyBackSkip;  // opener columns the stored row never overwrites (e.g. a thumbnail)
};

// caption + "不能为空，请重新输入！"
QString MyRequiredText(const QString& caption);
// The same for a field by its label: the caption shown now, without its last character.
QString MyRequiredTextOf(const QLabel* label);

class TMyEditDialog : public TMyFormDialog {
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
    // The busy mark of the label captions (placed by the dialog; may stay null).
    TMyActivityIndicator* AID_Label = nullptr;
    QPushButton* BitBtn1;  // 保存新增(&S)
    QPushButton* BitBtn2;  // 保存退出(&A)
    QPushButton* BitBtn3;  // 取消退出(&C)
    // The column of the three buttons; a dialog may add its own parts under them.
    QVBoxLayout* ButtonColumn;

    void BitBtn1Click();
    void BitBtn2Click();
    void Save();
    // The request the current editors give (GUI thread); throws nothing.
    TMySaveRequest currentRequest();

    bool loadFailed() const { return m_loadFailed; }

Q_SIGNALS:
    void loadedRecord();
    void labelsApplied();
    void saved(const QString& result);

protected:
    virtual void fillEditors(const vrn::MemTable* record) = 0;
    virtual bool validate() = 0;
    virtual TMySaveRequest buildInsert() = 0;
    virtual TMySaveRequest buildUpdate() = 0;
    virtual QWidget* nameEditor() const = 0;
    // A save that is not AA_Insert1/AA_Update1 (the staff record with its rights in
    // AA_EditMulit): made on the GUI thread from the request the editors give, run
    // on the save worker; it returns the result text and leaves the saved row, as
    // the reload view shows it, in stored. Empty (the default): the generic methods.
    // The sender tells in outcome whether its request went out without a readable reply.
    using TMySaveSender =
        std::function<QString(vrn::HttpClient& client, vrn::MemTable& stored, TMyWriteOutcome& outcome)>;
    virtual TMySaveSender saveSender(const TMySaveRequest&) { return {}; }

    void setEnterChain(const QList<QWidget*>& editors);
    void setMnemonic(QLineEdit* name, QLineEdit* code);
    void focusName();

    // Finishing a request: the insert of l with the duplicate test
    // testColumn='testValue' named by repeat (billflag 0).
    TMySaveRequest insertRequest(const TMyInsertList& l, const QString& testColumn, const QString& testValue,
                                 const QString& repeat);
    // Coded records: the stamps (EP.insertStamps), the code last, the duplicate test
    // on the code named by EP.codeCaption, billflag 1 for an empty code, EP.billid.
    TMySaveRequest codedInsert(TMyInsertList l, const QString& code);
    // An update list comparing with the record as loaded.
    TMyUpdateList updateList() const;
    // The update of u: "no" (unchanged, nothing sent) when nothing changed unless
    // EP.alwaysUpdate; the stamps at the end (EP.updateStamps); checkfld the test
    // testColumn='testValue' when that column changed, else key<0.
    TMySaveRequest updateRequest(TMyUpdateList u, const QString& testColumn, const QString& testValue);

    // The first show: the buttons by the rights, the record key, the labels, the load.
    void FormShow() override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void startLoad();
    void startLabels();
    void followName(const QString& name);
    void fill(const vrn::MemTable* record);
    void fillCodeIfEmpty();
    void onSaved(const QString& result, vrn::MemTable& stored, const TMyWriteOutcome& outcome = {});
    void copyBack();
    QList<QWidget*> m_chain;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_code = nullptr;
    QString m_madeCode;   // the mnemonic code this dialog last made from the name
    bool m_filling = false;
    bool m_loadFailed = false;
    bool m_lastSaveUnknown = false;  // the last save went out and its outcome is not known
    bool m_openerStale = false;      // some save's outcome was unknown: the opener reads again on close
};
