#pragma once
// 产品资料: adds and edits one product on the edit dialog pattern. Every column of
// the product record has its control (named as the record names it: Edit1 产品名称,
// Box_Unit 单位, Date_Pdate 生产日期, Edit19 打印份数, ...); references are picked
// in the lookups, the category in the tree; the save is the product save of
// goodssave.h. The catalogue sets EditFlag, OpenerView and, for a new product,
// PresetTypeId/PresetTypeName.

#include "goodssave.h"

#include "core/patterns/editdialog.h"
#include "core/patterns/edithead.h"

#include <QHash>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QTreeWidget;
class TFrm_AA_OneQuery;
class TFrm_AA_TwoQuery;
class TMyActivityIndicator;
namespace vrn {
class CalcEdit;
class NullableDateEdit;
class PopupEdit;
}

class TFrm_AA_GoodsEdit1 : public TMyEditDialog, public TMyEditHead {
    Q_OBJECT
public:
    explicit TFrm_AA_GoodsEdit1(QWidget* owner = nullptr);
    ~TFrm_AA_GoodsEdit1() override;

    int PresetTypeId = 0;
    QString PresetTypeName;

    // Controls (the rest by column through editor()).
    // The head (TMyEditHead): 产品名称 Edit1, 助记码 Edit2, 产品编号 Edit3, 规格型号 Edit4.
    QLineEdit* Edit5;
    vrn::PopupEdit* Box_Goodstype;
    vrn::CalcEdit* Edit19;
    QPlainTextEdit* Memo1;
    QCheckBox* CheckBox1;
    QLabel* LB_UpdateLog;
    QTabWidget* PageControl1;
    QWidget *TabSheet1, *TabSheet2;
    QWidget *GridPanel2, *GridPanel3;
    QWidget* PL_TreeView;
    QTreeWidget* TreeView1;
    QPushButton *SpBtClear, *SpBtClose;
    TMyActivityIndicator* AID_Tree;
    TFrm_AA_OneQuery* Frm_AA_OneQuery1;
    TFrm_AA_TwoQuery* Frm_AA_TwoQuery1;

    // The control of a product column (nullptr for columns without one).
    QWidget* editor(const QString& column) const { return m_editors.value(column); }
    // What the controls hold now.
    TMyGoodsEditors editors() const;
    bool treeLoaded() const { return m_treeLoaded; }

    void TreeView1Pick();
    void SpBtClearClick();
    void SpBtCloseClick();

Q_SIGNALS:
    void treeFilled();

protected:
    void FormShow() override;
    void fillEditors(const vrn::MemTable* record) override;
    bool validate() override;
    TMySaveRequest buildInsert() override;
    TMySaveRequest buildUpdate() override;
    QWidget* nameEditor() const override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildLayout();
    void startTree();
    void correctNumbers();
    QHash<QString, QWidget*> m_editors;
    bool m_treeLoaded = false;
};
