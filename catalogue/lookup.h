#pragma once
// The lookup pop-ups of reference editors: TFrm_AA_OneQuery lists a one-level
// dictionary (or the departments) by name and mnemonic code, TFrm_AA_TwoQuery a
// coded table (customers, staff). A window holds one frame of each kind it needs
// and binds it to each of its PopupEdits with MyBindLookup; every drop-down then
// calls ShowPop, which moves the frame into that edit's pop-up and loads the list.
// Choosing a row writes its name into the edit's text and its key into the tag.
//
//    Frm_AA_OneQuery1 = new TFrm_AA_OneQuery(this);
//    MyBindLookup(Box_Unit, Frm_AA_OneQuery1, "aa_unit", "unitid", "*");
//    MyBindLookup(Box_QC1, Frm_AA_TwoQuery1, "v_aa_stafflist", "staffid",
//                 "staffid,tablecode,name,departmentid,by_department", "zjy_flag=1");
//
// The search runs as the operator types (after a short pause, only the newest
// answer is shown, nothing typed is lost). The first page of the server comes
// first; 更多 appends the next pages.

#include "core/patterns/gridview.h"
#include "platform/data/memtable.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QTimer;
class TMyActivityIndicator;
namespace vrn {
class PopupEdit;
class DataGrid;
class MemTableModel;
}

class TMyLookupFrame : public QWidget {
    Q_OBJECT
public:
    ~TMyLookupFrame() override;

    QLineEdit* Edit1;
    QPushButton* SpBtSearch;  // hidden: the search runs as typed
    QPushButton* SpBtClear;
    vrn::DataGrid* cxGrid1;
    TMyGridView cxGDBTV_Q;
    QPushButton* SpBtMore;    // shown while the server has further pages
    QPushButton* SpBtAdd;
    QPushButton* SpBtClose;
    TMyActivityIndicator* AID_PopData;
    vrn::MemTable FDM_Pop;
    vrn::MemTableModel* DS_Pop;

    QPointer<vrn::PopupEdit> BoundEdit;
    QPointer<QWidget> HostPanel;
    QString LookupTable, LookupKey, LookupFields, LookupFilter, LookupCondition, LookupExtraColumn;
    int SelectedId = 0;
    QString SelectedName;
    int Opening = 0;

    // Binds the frame to the edit (host: the panel that shows it, by default the
    // edit's own pop-up) and loads page 1 of the rows in use.
    void ShowPop(vrn::PopupEdit* edit, QWidget* host, const QString& table, const QString& key, const QString& fields,
                 const QString& extraColumn = {}, const QString& filter = {});

    void Edit1Change();
    void SpBtSearchClick();
    void Choose();
    void SpBtClearClick();
    void SpBtCloseClick();
    void SpBtAddClick();
    void SpBtMoreClick();

    bool twoLevel() const { return m_twoLevel; }
    bool isLoading() const { return m_loading; }
    int pageCount() const { return m_pageCount; }
    // The condition the next load sends.
    QString loadCondition() const;

Q_SIGNALS:
    void loadedList();
    void chosen(int id, const QString& name);

protected:
    TMyLookupFrame(bool twoLevel, QWidget* parent);
    virtual void bindColumns() = 0;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void startLoad(int page);
    void moveRow(int delta);
    void returnHome();
    QPointer<QWidget> m_home;
    bool m_twoLevel;
    bool m_loading = false;
    bool m_chooseWhenLoaded = false;
    int m_seq = 0;
    int m_page = 1;
    int m_pageCount = 0;
    QTimer* m_debounce;
};

class TFrm_AA_OneQuery : public TMyLookupFrame {
    Q_OBJECT
public:
    explicit TFrm_AA_OneQuery(QWidget* parent = nullptr);
    QString ItemCaption;  // 材质 .. 通道 for the known dictionaries
protected:
    void bindColumns() override;
};

class TFrm_AA_TwoQuery : public TMyLookupFrame {
    Q_OBJECT
public:
    explicit TFrm_AA_TwoQuery(QWidget* parent = nullptr);
    QString RecordKind;  // "aa_staff" for the staff view, else the table
protected:
    void bindColumns() override;
};

// Makes edit a reference editor served by frame: read-only text with the hint
// "下拉选择或双击删除", Down drops it down, a double click clears it.
void MyBindLookup(vrn::PopupEdit* edit, TMyLookupFrame* frame, const QString& table, const QString& key,
                  const QString& fields, const QString& filter = {}, const QString& extraColumn = {});
