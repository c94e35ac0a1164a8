#pragma once
// Camera capture: a live picture, up to 100 frames in a strip, saved as JPEG
// files in AppDir/MyCamera for the picture editor.

#include "files/camera.h"
#include "core/patterns/form.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QList>
#include <QStringList>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;

// The live picture: the frame as it came, drawn at the zoom from the top left.
// The zoom is a transform of the painting: a frame is never scaled into a new
// image, so 3000 % costs what 100 % does (only the visible part is drawn).
class TMyLiveView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TMyLiveView(QWidget* parent = nullptr);
    void setFrame(const QImage& frame);
    QImage frame() const { return m_frame; }
    void setZoom(double zoom);  // 1.0 = 100 %
    double zoom() const { return m_zoom; }
    // A text in the middle in place of the picture (no camera).
    void setText(const QString& text);
    QString text() const { return m_text; }
    void clear();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void updateBars();
    QImage m_frame;
    double m_zoom = 1.0;
    QString m_text;
};

class TFrm_Clt_PicFile5 : public TMyFormDialog {
    Q_OBJECT
    Q_PROPERTY(int Confirmed MEMBER Confirmed)
    Q_PROPERTY(QStringList SnapshotPaths MEMBER SnapshotPaths)
public:
    explicit TFrm_Clt_PicFile5(QWidget* owner = nullptr);
    ~TFrm_Clt_PicFile5() override;

    int Confirmed = 0;
    QStringList SnapshotPaths;  // 100 entries; empty after the last frame

    QListWidget* ImageEnMView1;   // the strip of frames
    TMyLiveView* ImageEnView1;    // the live picture
    QComboBox* ComboBox1;         // cameras
    QLineEdit* Edit4;             // instance number (no effect here)
    QComboBox* ComboBox3;         // formats
    QComboBox* ComboBox2;         // input sources
    QSpinBox* Edit3;              // audio channel (no effect)
    QPushButton* SpeedButton1;    // 1、开启摄像头
    QPushButton* SpeedButton3;    // 2、截图
    QLabel* Label2;               // Zoom (n%)
    QSlider* TrackBar1;
    QPushButton* SpeedButton2;    // 3、保存
    QPushButton* SpBtClose;

    QList<QImage> Frames;         // in strip order
    IMyCameraBackend* backend() const { return m_backend.get(); }

    void FormShow() override;
    void ComboBox1Change();
    void SpeedButton1Click();
    void SpeedButton3Click();
    void SpeedButton2Click();
    void ImageEnMView1DblClick();
    void TrackBar1Change();

protected:
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;

private:
    void showLive(const QImage& frame);
    std::unique_ptr<IMyCameraBackend> m_backend;
};
