#pragma once
// 产品目录: the product catalogue, a paged list on the list pattern with the
// category tree, the standard query panels or the simple query, the scan query,
// the banded grid of the operator's columns with thumbnails, the batch update and
// the batch query, and the openers of the editor, pictures, export, log and printing.

#include "goodsquery.h"

#include "core/patterns/form.h"
#include "core/patterns/listwindow.h"

#include <QWidget>

#include <atomic>
#include <optional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTabWidget;
class TFrm_AA_OneQuery;
class TFrm_AA_TwoQuery;
class TMyActivityIndicator;
namespace vrn {
class PopupEdit;
}

class TFrm_AA_GoodsList : public TMyFormWindow {
    Q_OBJECT
public:
    explicit TFrm_AA_GoodsList(QWidget* parent = nullptr);
    ~TFrm_AA_GoodsList() override;

    TMyListCore* core;  // paging (core->Paging), QueryCondition, FieldList, grid, commands

    QString LoadCondition;  // what the next load sends (built, or set by the scan and batch queries)
    int QueryMode = 0;      // 0 standard panels, 1 simple query
    bool FirstQuery = true;
    QString BatchField;
    int BatchValue = 0;
    QString BatchText, BatchTextField;

    // Left column
    QWidget* Panel18;
    QSplitter* Splitter1;
    QGroupBox* RadioGroup1;
    QRadioButton *RadioButton_Standard, *RadioButton_Simple;
    QTabWidget* PageControl1;
    QWidget *TabSheet1, *TabSheet3, *TabSheet4;
    QWidget* GridPanel4;
    QComboBox* LB_FixedFlag_EB_Fld;
    QLineEdit* LB_FixedFlag_EE_Condition;
    QWidget *GridPanel1, *GridPanel2;
    TMyActivityIndicator* AID_Label;
    QPushButton *SpeedButton26, *SpeedButton27, *SpeedButton28;  // 全选 全清 查询
    // The standard panels (rows 1-17)
    QCheckBox* CheckBox[18];  // CheckBox[1] .. CheckBox[17]
    QDateEdit *DateTimePicker1, *DateTimePicker2;
    QLineEdit *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7, *Edit8, *Edit9;
    vrn::PopupEdit *Box_Texture, *Box_Parea, *Box_Unit, *Box_Brand, *Box_Color, *Box_Company, *Box_Store;
    QComboBox* Box_UseFlag;
    TFrm_AA_OneQuery* Frm_AA_OneQuery1;
    TFrm_AA_TwoQuery* Frm_AA_TwoQuery1;
    // Top bar
    QLabel* Label1;
    QLineEdit* Edit1;  // scan query
    QLabel* LB_Hint;
    QPushButton *SpdOperator, *SpeedButton19, *SpeedButton1;  // 图文管理 手工打印 扫描打印
    QMenu* PM_Print = nullptr;  // the print styles, rebuilt on every 手工打印
    // Grid menu additions
    QMenu* N2;  // 批量更新
    QAction *N25, *N5, *N26;
    QList<QAction*> BatchActions;  // N20, N4, ... N21 in menu order

    // The panels' state, as the condition builder reads it.
    TMyGoodsPanel panelState() const;
    // The selected category's level code; empty for none or the root.
    QString categoryLevelCode() const;
    // Thumbnails still being fetched for the current rows.
    bool thumbnailsPending() const { return m_thumbRunning; }

    // Handlers
    void SpeedButton28Click();  // 查询
    void Edit1KeyPress();       // Enter in the scan box
    void RadioGroup1Click();
    void SpeedButton26Click();
    void SpeedButton27Click();
    void LB_FixedFlag_EB_FldChange();
    void N25Click();            // 批量查询
    void N5Click();             // 操作日志
    void N26Click();            // 导出图文
    void SpdOperatorClick();    // 图文管理
    void SpeedButton1Click();   // 扫描打印
    void SpeedButton19Click();  // 手工打印
    void N20Click();            // 更新产品类别
    void OpenBatchUpdate(int patchKind, const QString& column);

    // The current selection as the batch walk sees it (grid rows with their keys).
    QList<QPair<int, qlonglong>> selectedProducts() const;

Q_SIGNALS:
    void batchFinished(const QString& report);
    void thumbnailsDone();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    enum class Kind { Mode, Category, Scan, Batch };
    void buildLeft();
    void buildPanels();
    void buildTop();
    void buildMenus();
    void applyQueryMode();
    void FormShow() override;
    void openEditor(int editFlag);
    QString conditionStep();
    void queryMemoryStep(bool simple);
    void afterLoad();
    void afterHide();
    void saveQueryMemory(QObject* owner);
    void startThumbnails();
    void startBatch(const QString& field, int value, const QString& text, const QString& textField);
    bool hasRows() const;
    // The focused product's id for a one-row command; 0 (said when the list has rows) when none is selected.
    qlonglong chosenId(const QString& verb) const;

    Kind m_next = Kind::Mode;  // the kind of the next load (scan, batch and tree clicks set it)
    Kind m_last = Kind::Mode;  // the kind of the load that ran last
    struct Memory;
    std::shared_ptr<Memory> m_memory;
    std::optional<ServerRequest> m_memoryToSave;  // the simple query to remember after its load
    bool m_thumbRunning = false;
    // Counts thumbnail passes; a pass stops once a newer one (or the window's end) moved it on.
    std::shared_ptr<std::atomic<int>> m_thumbGeneration = std::make_shared<std::atomic<int>>(0);
};

// The window registry's factory of the catalogue and its editor.
void MyRegisterGoodsWindows();
