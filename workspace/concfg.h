#pragma once
// The server connection dialog "服务器配置" and its handshake.

#include "core/patterns/form.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class QLabel;
class TMyClickLabel;
class TMyFramelessLook;
namespace vrn {
class HttpClient;
}

class TFrm_Clt_ConCfg : public TMyFormDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_ConCfg(QWidget* parent = nullptr);
    ~TFrm_Clt_ConCfg() override;

    int OpenMode = 0;  // 0 start-up, 1 main window, 2 login dialog
    bool Attempted = false;

    QComboBox* ComboBox1;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QToolButton* SpeedButton1;
    TMyClickLabel* LB_UseDoc;
    TMyClickLabel* LB_OfficialURL;
    TMyClickLabel* LB_CopyRight_S;
    QLabel* Label12;
    QLabel* Label5;
    QLabel* Label9;
    QLabel* Label13;

    void BitBtn1Click();
    void BitBtn2Click();
    void SpeedButton1Click();
    // Starts a connection attempt with the fields as they are (or, on the
    // first attempt at start-up, with the stored connection).
    void MyStartConnect();
    bool running() const { return m_running; }

    // The connection fields; the worker gets them as a copy.
    struct Fields {
        int type = 0;
        QString host;
        QString port;
        QString code;
    };
    Fields snapshot() const;
    void fill(int type, const QString& host, int port, const QString& code);

protected:
    void FormShow() override;
    void keyPressEvent(QKeyEvent* e) override;
    void done(int r) override;

private:
    bool m_running = false;
    TMyFramelessLook* m_look;
};

// Refusals of a server of another build chosen after start-up.
QString MyClientNewerText();
QString MyServerNewerText();

// The port test of the dialog: decimal digits only, 1..65535.
bool MyIsPortText(const QString& text);
// The host registered on the product web site for an account name (the
// result's text after "ip:", trimmed); empty when none.
QString MyResolveAccountHost(const QString& account);

// The body of the handshake: {"loginflag":"0","cltpwd":code}.
QByteArray MyLinkSrvBody(const QString& code);

// The result of one handshake (no GUI).
struct TMyLinkResult {
    bool ok = false;
    QString message;  // shown to the operator on failure
    QString logText;  // the error-log text
    QString baseUrl;
};
TMyLinkResult MyLinkServer(vrn::HttpClient& client, const TFrm_Clt_ConCfg::Fields& f);
