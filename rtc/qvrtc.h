#pragma once

#include "rtc/iceservers.h"
#include "rtc/videodevice.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QUuid>

namespace qvrtc {

class Call;
class QVRtcPrivate;
class VideoCapturer;

// The one way into the real-time layer for the rest of the program: engine
// start and stop, calls, the presenter and its viewers, the camera devices.
// It only forwards to its private object. GUI thread only.
class QVRtc : public QObject
{
    Q_OBJECT
public:
    static QVRtc* instance();
    ~QVRtc() override;

    void init();
    // Hangs up and closes the live calls (bounded wait) before the engine stops.
    void deinit();

    // A null id gets a random one. The call stays listed until it reports
    // Disconnected; it is deleted (later) with its last reference.
    QSharedPointer<Call> createCall(const QUuid& callId);
    void closeCall(const QSharedPointer<Call>& call);

    void addViewer(const QUuid& callId);
    void removeViewer(const QUuid& callId);

    // A call id, or a casting or whiteboard session's own id with its frame
    // bridge (or null); a null id means no presenter. Applied once every call
    // is idle.
    void setPresenter(const QUuid& id, VideoCapturer* capturer);
    void applyPresenterChange();
    void clearPresenter();
    bool isPresenterChangePending() const;
    // The presenter whose change has been applied (null when none).
    QUuid presenterId() const;

    void setActiveDisplayForward(bool forward);
    void setIceServers(const IceServers& servers);
    void setIceServersEnabled(bool enabled);
    bool iceServersEnabled() const;

    bool setCameraDevice(const VideoDevice& device);
    VideoDevice currentCameraDevice() const;
    QList<VideoDevice> cameraDevices() const;

Q_SIGNALS:
    void presenterChanged();

private:
    QVRtc();

    QVRtcPrivate* d; // Qt child
};

} // namespace qvrtc
