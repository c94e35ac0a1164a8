#pragma once
// The Excel import: one worksheet of an .xls or .xlsx workbook, its columns
// paired with the system's fields, sent row by row; every row ends in the
// list of imported or refused rows.

#include "files/sheetreader.h"
#include "core/request/serverrequest.h"
#include "core/patterns/form.h"

#include <QStringList>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTreeWidget;

// The fields of each kind, as the server knows them ("*" marks a required one).
QStringList MyImportFields(int inFlag);
// The column paired with a field: the first whose name is the caption, or is
// the caption without its "*"; -1 when none.
int MyPrePair(const QString& caption, const QStringList& columns);
// Blanks and control characters (up to U+0020) off both ends.
QString MyTrimCtl(const QString& text);
// The request of one row.
ServerRequest MyInputDataRequest(int inFlag, int rowIndex, const QStringList& fields, const QStringList& values);
// "导入成功！行(n)" or "导入失败！行(n)" + reason.
QString MyImportLine(bool imported, int row, const QString& reason);
// The list as written to InSuccessInfo.txt / InErrorInfo.txt: GB18030, CR LF.
QByteArray MyImportListBytes(const QStringList& lines);

class TFrm_Clt_InputData1 : public TMyFormDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_InputData1(QWidget* owner = nullptr);

    int InFlag = 0;  // 0, 1 products, 2 customers
    int ResponseTimeoutMs = 180000;

    QLabel* Label1;
    QTabWidget* PageControl1;  // one tab a step, only the current one shown
    QComboBox* Box_InputFlag;
    QLineEdit* Edit1;
    QPushButton* SpeedButton1;
    QLabel* Label5;
    QComboBox* Box_Sheet;
    QTableWidget* ValueListEditor1;
    QTreeWidget* ListView3;  // imported, one column "成功信息"
    QTreeWidget* ListView2;  // refused, one column "错误信息"
    QMenu* PopupMenu1;
    QLabel* LB_OfficialURL;
    QProgressBar* ProgressBar1;
    QPushButton* BitBtn1;  // 上一步
    QPushButton* BitBtn2;  // 下一步
    QPushButton* BitBtn4;  // 退出

    TMySheet Sheet;  // the sheet opened on the step forward from step 1
    // The pairs as the editor holds them: caption, column name ("" when not imported).
    QList<QPair<QString, QString>> mapping() const;
    void setMapping(const QString& caption, const QString& column);
    int step() const;  // 1, 2, 3
    static QStringList lines(const QTreeWidget* list);

    void FormShow() override;
    void SpeedButton1Click();
    void chooseFile(const QString& path);
    void Label5Click();
    void BitBtn2Click();
    void BitBtn1Click();
    void N1Click();
    void N2Click();

Q_SIGNALS:
    void importEnded();  // tests

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void showStep(int n);
    void MyStartImport();
    void writeList(QTreeWidget* list, const QString& file);
    std::unique_ptr<IMySheetReader> m_reader;
    QStringList m_refused;
    QStringList m_pick;     // "" and the sheet's columns  // the refused lines of the last run, for the log
    QStringList m_lastRun;  // workbook and sheet of the last run
};
