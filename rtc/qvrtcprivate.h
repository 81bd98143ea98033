#pragma once

#include "rtc/iceservers.h"
#include "rtc/trackconfig.h"
#include "rtc/videodevice.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QTimer>
#include <QUuid>

#include <memory>

namespace qvrtc {

class ActiveDisplayVideoCaptureImpl;
class Call;
class CameraManager;
class VideoCapturer;

// Keeps every call of the receiver, knows who presents, and forwards the
// presenter's pictures to the calls that view it as "screenAD" and
// "cameraAD". A presenter change waits until no call is negotiating or
// carrying a forwarded or presented track, so the Active Display sources
// are never rewired under a track exchange. Also counts the users of the
// receiver's own screen and camera capture, so the engine can drop a
// capturer nobody uses. GUI thread only; the fields are read by tests.
class QVRtcPrivate : public QObject
{
    Q_OBJECT
public:
    // How long deinit waits for the live calls to reach Disconnected.
    static constexpr int kDeinitCallsTimeoutMs = 5000;
    // A presenter change no longer waits for the calls after this long: an
    // old presenter that keeps its track would otherwise hold it for ever.
    static constexpr int kPresenterChangeTimeoutMs = 3000;

    explicit QVRtcPrivate(QObject* parent = nullptr);
    ~QVRtcPrivate() override;

    void init();
    void deinit();

    QSharedPointer<Call> createCall(const QUuid& callId);
    void closeCall(const QSharedPointer<Call>& call);
    QSharedPointer<Call> findCall(const QUuid& callId) const;
    bool allCallsIdle() const;

    void setPresenter(const QUuid& id, VideoCapturer* capturer);
    void applyPresenterChange();
    void addViewer(const QUuid& callId);
    void removeViewer(const QUuid& callId);

    void setActiveDisplayForward(bool forward);
    bool setCameraDevice(const VideoDevice& device);

    // The Active Display capture module behind the engine's source key
    // ("ADScreenId" or "ADCameraId"); null without such a source.
    static std::shared_ptr<ActiveDisplayVideoCaptureImpl> activeDisplayModule(const QString& key);

    QList<QSharedPointer<Call>> calls;
    IceServers iceServers;
    bool iceServersEnabled = true;
    bool activeDisplayForward = true;
    QUuid presenter;
    QUuid nextPresenter;
    bool presenterChangePending = false;
    // Owned by the presenting casting session; guarded, as it may go first.
    QPointer<VideoCapturer> presenterCapturer;
    QList<QUuid> viewers;
    QList<QUuid> screenUsers;
    QList<QUuid> cameraUsers;

Q_SIGNALS:
    void presenterChanged();

public Q_SLOTS:
    void onCallStateChanged();
    void onCallLocalTrackAdded(QString id);
    void onCallLocalTrackRemoved(QString id);
    void onCallRemoteTrackAdded(QString id);
    void onCallRemoteTrackRemoved(QString id);
    void onCallSignalingChanged();
    void onCameraManagerStarted();
    void onCameraManagerStopped();

private:
    // The call that sent the running signal, or null after the warning.
    Call* senderCall();
    void releaseCaptureUser(const QString& trackId, const QUuid& callId);
    void waitForCallsToEnd();

    void onPresenterChangeTimeout();

    CameraManager* m_cameraManager = nullptr; // the process-wide one, set by init
    QTimer m_changeTimer;
};

} // namespace qvrtc
