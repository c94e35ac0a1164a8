#pragma once
// "扫描打印": the operator picks a style once, then scans or types product codes
// or barcodes; each code prints the labels of every product in use that carries
// it. A USB scanner is keyboard input ending in Enter, handled as typed.

#include "platform/data/memtable.h"
#include "platform/net/httpclient.h"
#include "core/patterns/form.h"

#include <QString>

#include <deque>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TFrm_Clt_ScanPrint1 : public TMyFormDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_ScanPrint1(QWidget* owner = nullptr);
    ~TFrm_Clt_ScanPrint1() override;

    QLabel* Label14;
    QLabel* Label1;
    QLineEdit* Edit1;
    QComboBox* BoxPrintStyle;
    QPushButton* BitBtn3;
    std::shared_ptr<vrn::HttpClient> NHP_Barcode;  // shared with the lookup worker, which may outlive the dialog
    vrn::MemTable FDM_Barcode;

    // The next job's values.
    int PrintTbId = 0;
    int PrintStyleId = 0;
    QString PrintCondition;

    void FormShow() override;
    void Edit1KeyPress();  // Enter in Edit1
    void BitBtn3Click() { close(); }
    void LoadStylesWorker();
    void ScanLookupWorker(const QString& code, int style);
    void ScanPrintWorker(int tbid, const QString& condition, int style);

    // The lookup's condition for a code (quotes doubled).
    static QString LookupCondition(const QString& code);

Q_SIGNALS:
    void stylesLoaded();
    void lookupDone(const QString& result);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // A code as it was entered, with the style chosen then.
    struct Code {
        QString text;
        int style = 0;
    };
    void nextLookup();
    void lookupResult(const Code& code, const QString& result, const QString& condition);
    void keepForCorrection(const QString& code);
    void say(const QString& text);
    // Codes are looked up one at a time in the order they were entered; the box
    // keeps taking keys meanwhile, so a scanner is never faster than the dialog.
    // A code's message holds the codes behind it until the operator has closed it.
    std::deque<Code> m_codes;
    bool m_looking = false;
    bool m_typed = false;  // keys were typed in Edit1 since the dialog last emptied or filled it
};

// The catalogue's 扫描打印: right 0100907, then the dialog modally. False when refused.
bool MyShowScanPrint(QWidget* parent);
