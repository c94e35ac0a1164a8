#pragma once
// The camera behind a small back-end interface: the real one on Qt Multimedia,
// a fake one that makes numbered frames for tests and machines without a camera.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QStringList>

#include <functional>
#include <memory>

class IMyCameraBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QStringList listInputs() = 0;
    // The formats of an input, largest size of each, in the input's order.
    virtual QList<QSize> formats(int input) = 0;
    virtual QStringList sources() { return {}; }
    // Opens the input at that size (0 x 0: its default) and starts it.
    virtual bool start(int input, const QSize& size) = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
    // The current frame (24 bits a pixel), null when none arrived yet.
    virtual QImage grabFrame() = 0;

Q_SIGNALS:
    void frameChanged(const QImage& frame);
};

// The back end the camera window uses: the Qt one unless a test installed another.
using TMyCameraFactory = std::function<std::unique_ptr<IMyCameraBackend>()>;
void MySetCameraFactory(TMyCameraFactory factory);  // empty: the Qt back end
std::unique_ptr<IMyCameraBackend> MyMakeCameraBackend();
std::unique_ptr<IMyCameraBackend> MyMakeQtCameraBackend();

// Two cameras (640x480 and 1280x720 formats); each grab makes the next frame,
// whose number is painted in it and kept in its text "frame".
class TMyFakeCamera : public IMyCameraBackend {
    Q_OBJECT
public:
    QStringList listInputs() override { return {QStringLiteral("测试摄像头 A"), QStringLiteral("测试摄像头 B")}; }
    QList<QSize> formats(int) override { return {QSize(640, 480), QSize(1280, 720)}; }
    bool start(int input, const QSize& size) override;
    void stop() override { m_running = false; }
    bool running() const override { return m_running; }
    QImage grabFrame() override;

    int lastInput = -1;
    QSize lastSize;
    int frames = 0;

private:
    bool m_running = false;
};
