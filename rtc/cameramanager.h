#pragma once

#include "rtc/videodevice.h"
#include "rtc/videoframe.h"

#include <QList>
#include <QObject>
#include <QUuid>
#include <QVector>

#include <functional>
#include <memory>

namespace qvrtc {

class VideoTrackSource;
class WebRTCCore;

// The receiver's camera: one logical device and one camera source that any
// number of local sinks share. Used from the GUI thread; the source side runs
// on the engine's worker thread.
class CameraManager : public QObject
{
    Q_OBJECT
public:
    static CameraManager* instance();
    explicit CameraManager(WebRTCCore* engine, QObject* parent = nullptr);
    ~CameraManager() override;

    // Whether a capture mode is offered: 15 to 30 fps, at most 1920x1080.
    static bool acceptedCapability(const CaptureCapability& capability);

    QVector<VideoDevice> devices() const { return m_devices; }
    VideoDevice currentDevice() const { return VideoDevice(m_currentDevice); }
    void refreshDevices();
    void setDevice(const VideoDevice& device);

    void addSink(VideoSinkInterface* sink);
    void removeSink(VideoSinkInterface* sink);
    void start();
    void stop();
    QUuid uuid() const { return m_uuid; }

Q_SIGNALS:
    void started();
    void stopped();

private:
    void onWorker(const std::function<void()>& step);
    void attach(VideoSinkInterface* sink);
    void detachSinks();
    void releaseSource();

    std::shared_ptr<VideoTrackSource> m_cameraSource;
    QList<VideoSinkInterface*> m_sinks;
    QVector<VideoDevice> m_devices;
    VideoDevice m_currentDevice;
    WebRTCCore* m_engine;
    QUuid m_uuid;
};

} // namespace qvrtc
