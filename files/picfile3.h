#pragma once
// The picture editor: new files of one owner (chosen, from the camera or
// copied) or the checked records of the picture manager, saved row by row.

#include "files/uploadwindow.h"

class TFrm_Clt_PicFile3 : public TMyUploadWindow {
    Q_OBJECT
    Q_PROPERTY(int Saved MEMBER Saved)
public:
    explicit TFrm_Clt_PicFile3(QWidget* owner = nullptr);

    int ReferBillType = 0;
    qint64 ReferMasterId = 0;
    qint64 ReferDetailId = 0;
    int EditFlag = 0;  // 0 add, 1 edit

    QPushButton* SpeedButton1;  // 图像采集
    QPushButton* SpeedButton3;  // 复制图文

    void SpeedButton1Click();
    void SpeedButton3Click();
    // Camera frames saved by the camera window, up to the first empty path.
    void addCameraFrames(const QStringList& paths);

protected:
    void FormShow() override;
    TMyUploadOptions uploadOptions() override;
};
