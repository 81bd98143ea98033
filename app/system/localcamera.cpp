/*
 * Connects the application's one video source to the camera manager and selects the camera by
 * name. Names and selection go through QVRtc, while starting, stopping and the sink go through
 * CameraManager.
 */
#include "app/system/localcamera.h"

#include "rtc/cameramanager.h"
#include "rtc/qvrtc.h"
#include "rtc/videosource.h"

#include <QCoreApplication>
#include <QDebug>

namespace nuvel {

LocalCamera* LocalCamera::instance()
{
    static LocalCamera camera;
    return &camera;
}

LocalCamera::LocalCamera()
{
    // Made first, the camera manager is destroyed after this handle at exit.
    qvrtc::CameraManager::instance();
    // As a child of this handle, the source follows it in the moveToThread() call below and is
    // deleted with it.
    m_videoSource = new qvrtc::VideoSource(this);
    // Whichever thread asks first, the handle and its source live on the
    // application's thread, where they are destroyed at exit.
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
}

LocalCamera::~LocalCamera()
{
    // Must happen in this body: QObject's destructor deletes the source afterwards, and by then
    // the manager may no longer hold it as a sink.
    stopCamera();
}

QString LocalCamera::cameraDevice() const
{
    return qvrtc::QVRtc::instance()->currentCameraDevice().name();
}

QStringList LocalCamera::cameraDevices() const
{
    QStringList names;
    for (const qvrtc::VideoDevice& device : qvrtc::QVRtc::instance()->cameraDevices())
        names.append(device.name());
    return names;
}

void LocalCamera::setCameraDevice(const QString& name)
{
    qvrtc::QVRtc* rtc = qvrtc::QVRtc::instance();
    if (name == rtc->currentCameraDevice().name()) {
        qWarning() << Q_FUNC_INFO << "Change to the same camera Device. Do nothing";
        return;
    }
    for (const qvrtc::VideoDevice& device : rtc->cameraDevices()) {
        if (device.name() != name)
            continue;
        // The signal follows only a change that QVRtc accepted. The search ends at the first
        // device with this name, and an unknown name changes nothing.
        if (rtc->setCameraDevice(device))
            Q_EMIT cameraDeviceChanged();
        return;
    }
}

void LocalCamera::setCameraEnabled(bool enabled)
{
    if (!enabled) {
        stopCamera();
        return;
    }
    qvrtc::CameraManager* manager = qvrtc::CameraManager::instance();
    manager->start();
    manager->addSink(m_videoSource);
}

void LocalCamera::changeCameraDevice(const QString& name)
{
    setCameraDevice(name);
    // Runs whatever the outcome above, even for the current camera or an unknown name, and does
    // not start the manager.
    qvrtc::CameraManager::instance()->addSink(m_videoSource);
}

void LocalCamera::stopCamera()
{
    qvrtc::CameraManager* manager = qvrtc::CameraManager::instance();
    manager->stop();
    manager->removeSink(m_videoSource);
}

void LocalCamera::removeSink()
{
    // Detaches the source but leaves the manager running, unlike stopCamera().
    qvrtc::CameraManager::instance()->removeSink(m_videoSource);
}

} // namespace nuvel
