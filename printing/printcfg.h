#pragma once
// "打印配置": the local print styles, designed, added, imported, exported,
// restored, deleted, previewed and uploaded; "打印资料": adding a style and
// changing its name, title, description and default mark.

#include "printstyles.h"

#include "platform/data/memtable.h"
#include "platform/data/memtablemodel.h"
#include "core/patterns/form.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
namespace vrn {
class DataGrid;
class HttpClient;
}

class TFrm_PR_PrintCfgEdit1 : public TMyFormDialog {
    Q_OBJECT
public:
    explicit TFrm_PR_PrintCfgEdit1(QWidget* owner = nullptr);

    int EditMode = 0;        // 0 add, 1 change Style
    QString TemplateFile;    // add: the template to copy; empty: the default one
    PrintStyle Style;        // change: the focused row; after a save: the row as saved
    QString PresetName;      // add: the proposed name (an import's file name)

    QComboBox* ComboBox1;
    QLineEdit* Edit1;        // 样式名称
    QLineEdit* Edit2;        // 自定义抬头
    QLineEdit* Edit3;        // 打印文件名称
    QLineEdit* Edit4;        // 说明
    QCheckBox* CheckBox1;    // 默认样式
    QPushButton* BitBtn2;    // 保存
    QPushButton* BitBtn3;    // 取消

    void FormShow() override;
    void BitBtn2Click();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
};

class TFrm_PR_PrintCfgList : public TMyFormDialog {
    Q_OBJECT
public:
    explicit TFrm_PR_PrintCfgList(QWidget* owner = nullptr);
    ~TFrm_PR_PrintCfgList() override;

    vrn::MemTable FDM_Print;       // the rows of printcfg as read when shown
    vrn::MemTableModel* DS_Print;
    vrn::DataGrid* cxGrid1;
    QPushButton *BitBtn1, *BitBtn2, *BitBtn8, *BitBtn10, *BitBtn4, *BitBtn9, *BitBtn7, *BitBtn6, *BitBtn5, *BitBtn3;
    std::shared_ptr<vrn::HttpClient> NHP_File1;

    void FormShow() override;
    void BitBtn1Click();   // 编辑样式
    void BitBtn2Click();   // 新增样式
    void BitBtn8Click();   // 修改抬头
    void BitBtn10Click();  // 导入样式
    void BitBtn4Click();   // 导出样式
    void BitBtn9Click();   // 恢复默认样式
    void BitBtn7Click();   // 删除样式
    void BitBtn6Click();   // 预览样式
    void BitBtn5Click();   // 上传样式
    void ImportStyle();
    void UploadStyleWorker();

    // The focused style, when there is one.
    std::optional<PrintStyle> focused() const;
    // The focused style for a command; none ("请先选择要<verb>的记录！" when the
    // list has rows) when no row is selected.
    std::optional<PrintStyle> chosen(const QString& verb);
    // Rereads the table and focuses the row of recId (or the first row).
    void reload(int recId = 0);
    // The edit dialog, shown modally; true when it saved.
    std::function<bool(TFrm_PR_PrintCfgEdit1&)> showEditor;

Q_SIGNALS:
    void uploaded(const QString& result);

private:
    bool right(const char* code, int op);
    void openEditor(int mode, const QString& templateFile, const QString& presetName);
};

// The refusal of a print-style command: "...员工目录->员工资料->打印配置中添加【op】权限！".
QString MyPrintCfgRefusal(int op);
