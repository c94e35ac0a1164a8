/*
 * Chooses and implements the camera back end. MyMakeCameraBackend asks an installed factory first,
 * then the environment, and falls back to Qt. QtCamera is driven by its sink: each new frame is
 * converted, stored and signalled, and grabFrame hands out the stored one. The fake camera works
 * the other way round, making a frame only when grabFrame is called. QtCamera's formats and start
 * index the list that listInputs stored, so listInputs has to run first.
 */
#include "camera.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

TMyCameraFactory& factory()
{
    static TMyCameraFactory f;
    return f;
}

class QtCamera : public IMyCameraBackend {
public:
    QtCamera()
    {
        m_session.setVideoSink(&m_sink);
        connect(&m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& f) {
            m_frame = f.toImage().convertToFormat(QImage::Format_RGB888);
            Q_EMIT frameChanged(m_frame);
        });
    }
    ~QtCamera() override { stop(); }
    QStringList listInputs() override
    {
        QStringList out;
        m_devices = QMediaDevices::videoInputs();
        for (const QCameraDevice& d : m_devices)
            out << d.description();
        return out;
    }
    QList<QSize> formats(int input) override
    {
        QList<QSize> out;
        if (input < 0 || input >= m_devices.size())
            return out;
        for (const QCameraFormat& f : m_devices[input].videoFormats())
            out << f.resolution();
        return out;
    }
    bool start(int input, const QSize& size) override
    {
        stop();
        if (input < 0 || input >= m_devices.size())
            return false;
        m_camera = std::make_unique<QCamera>(m_devices[input]);
        // The first format with that resolution wins; when none matches, no format is set and the
        // camera keeps its default.
        for (const QCameraFormat& f : m_devices[input].videoFormats())
            if (f.resolution() == size) {
                m_camera->setCameraFormat(f);
                break;
            }
        m_session.setCamera(m_camera.get());
        m_camera->start();
        return true;
    }
    void stop() override
    {
        if (m_camera) {
            m_camera->stop();
            // The session holds a plain pointer, so it lets go of the camera before reset destroys
            // it.
            m_session.setCamera(nullptr);
            m_camera.reset();
        }
    }
    bool running() const override { return m_camera && m_camera->isActive(); }
    QImage grabFrame() override { return m_frame; }

private:
    QList<QCameraDevice> m_devices;
    QMediaCaptureSession m_session;
    QVideoSink m_sink;
    std::unique_ptr<QCamera> m_camera;
    QImage m_frame;
};

} // namespace

void MySetCameraFactory(TMyCameraFactory f) { factory() = std::move(f); }

std::unique_ptr<IMyCameraBackend> MyMakeCameraBackend()
{
    if (factory())
        return factory()();
    if (qEnvironmentVariable("VRN_FAKE_CAMERA") == QLatin1String("1"))
        return std::make_unique<TMyFakeCamera>();
    return MyMakeQtCameraBackend();
}

std::unique_ptr<IMyCameraBackend> MyMakeQtCameraBackend() { return std::make_unique<QtCamera>(); }

bool TMyFakeCamera::start(int input, const QSize& size)
{
    lastInput = input;
    lastSize = size.isEmpty() ? QSize(640, 480) : size;
    m_running = true;
    return true;
}

QImage TMyFakeCamera::grabFrame()
{
    // A stopped camera gives a null image and leaves the counter alone.
    if (!m_running)
        return {};
    ++frames;
    QImage img(lastSize, QImage::Format_RGB888);
    // The hue moves 47 degrees a frame, so neighbours differ: frame 1 has 47, frame 2 has 94,
    // frame 8 wraps from 376 to 16.
    img.fill(QColor::fromHsv((frames * 47) % 360, 160, 220));
    QPainter p(&img);
    QFont f = p.font();
    f.setPixelSize(lastSize.height() / 3);
    p.setFont(f);
    p.drawText(img.rect(), Qt::AlignCenter, QString::number(frames));
    p.end();
    img.setText(QStringLiteral("frame"), QString::number(frames));
    Q_EMIT frameChanged(img);
    return img;
}
