#pragma once
// "公告信息": one notice, read-only, opened from a notice link of the navigation
// page. Every opening counts one reading; the count shown is the loaded one.

#include "platform/data/memtable.h"
#include "core/patterns/form.h"

class QLabel;
class QTextBrowser;
class TMyActivityIndicator;

// "发布人：" name, "发布时间：" yyyy-mm-dd hh:mm, "阅读：" count and "字符数：" count, six blanks apart.
QString MyNoticeInfoLine(const vrn::MemTable& notice, int row);

class TFrm_Clt_CallboardQuery1 : public TMyFormDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_CallboardQuery1(QWidget* owner = nullptr);
    ~TFrm_Clt_CallboardQuery1() override;

    // The notice's key as text; anything but a positive whole number loads nothing.
    QString CallboardId;

    QWidget* Panel1;              // the white header
    QLabel* Label1;               // title
    QLabel* Label2;               // information line
    TMyActivityIndicator* AID_Master;  // the reading count's busy mark
    QTextBrowser* cxRichEdit1;    // content
    vrn::MemTable FDM_Master1;

protected:
    void FormShow() override;

private:
    void fill();
};
