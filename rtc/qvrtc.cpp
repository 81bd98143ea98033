/*
 * Gives the program a single object that hands engine, call and presenter requests to a
 * QVRtcPrivate and relays its presenterChanged signal. Reading the camera devices goes straight to
 * CameraManager, whereas changing the device goes through the private object, which also has to
 * update the live calls.
 */
#include "rtc/qvrtc.h"

#include "rtc/call.h"
#include "rtc/cameramanager.h"
#include "rtc/qvrtcprivate.h"

#include <gst/gst.h>

namespace qvrtc {

QVRtc* QVRtc::instance()
{
    // Built on the first call and kept until the program exits.
    static QVRtc facade;
    return &facade;
}

QVRtc::QVRtc()
    : d(new QVRtcPrivate(this))
{
    connect(d, &QVRtcPrivate::presenterChanged, this, &QVRtc::presenterChanged);
}

QVRtc::~QVRtc() = default;

void QVRtc::init()
{
    // The media library's own debug output stays off unless asked for by name.
    gst_debug_set_default_threshold(GST_LEVEL_NONE);
    d->init();
}

void QVRtc::deinit()
{
    d->deinit();
}

QSharedPointer<Call> QVRtc::createCall(const QUuid& callId)
{
    return d->createCall(callId);
}

void QVRtc::closeCall(const QSharedPointer<Call>& call)
{
    d->closeCall(call);
}

void QVRtc::addViewer(const QUuid& callId)
{
    d->addViewer(callId);
}

void QVRtc::removeViewer(const QUuid& callId)
{
    d->removeViewer(callId);
}

void QVRtc::setPresenter(const QUuid& id, VideoCapturer* capturer)
{
    d->setPresenter(id, capturer);
}

void QVRtc::applyPresenterChange()
{
    d->applyPresenterChange();
}

void QVRtc::clearPresenter()
{
    d->setPresenter(QUuid(), nullptr);
    // Does not wait for busy calls. When setPresenter() has already applied the change, this finds
    // nothing pending and only logs.
    d->applyPresenterChange();
}

bool QVRtc::isPresenterChangePending() const
{
    return d->presenterChangePending;
}

QUuid QVRtc::presenterId() const
{
    return d->presenter;
}

void QVRtc::setActiveDisplayForward(bool forward)
{
    d->setActiveDisplayForward(forward);
}

void QVRtc::setIceServers(const IceServers& servers)
{
    // createCall() reads these when it builds a call, so a change counts for later calls.
    d->iceServers.servers = servers.servers;
    d->iceServers.username = servers.username;
    d->iceServers.password = servers.password;
}

void QVRtc::setIceServersEnabled(bool enabled)
{
    // While this is off, createCall() passes an empty set; the stored servers remain for when it
    // is turned on again.
    d->iceServersEnabled = enabled;
}

bool QVRtc::iceServersEnabled() const
{
    return d->iceServersEnabled;
}

bool QVRtc::setCameraDevice(const VideoDevice& device)
{
    return d->setCameraDevice(device);
}

VideoDevice QVRtc::currentCameraDevice() const
{
    return CameraManager::instance()->currentDevice();
}

QList<VideoDevice> QVRtc::cameraDevices() const
{
    const QVector<VideoDevice> devices = CameraManager::instance()->devices();
    return QList<VideoDevice>(devices.begin(), devices.end());
}

} // namespace qvrtc
