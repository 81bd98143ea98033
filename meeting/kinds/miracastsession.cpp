/*
 * Adapts one client of the Miracast service to the common casting session. The constructor sets up
 * rendering and touch-back, connects the service's size, rotation and rendering signals to the
 * base class's slots, then hands over the video source and finishes connecting. From there the
 * base class works through the service overrides, which pass uid() so the service knows which
 * client is meant. The service is held by a guarded pointer that turns null when the service is
 * destroyed.
 */
#include "meeting/kinds/miracastsession.h"

#include "casting/miracast/apvideosource.h"
#include "casting/miracast/miracast.h"

#include <QDebug>

namespace nuvel {

namespace {

const CastingSession::NodeShape kMiracastNode {"miracast", "unknown", true, false};

} // namespace

MiracastSession::MiracastSession(const QJsonObject& node, miracast::MiraCast* service)
    : CastingSession(node, kMiracastNode)
    , m_service(service)
{
    qDebug() << Q_FUNC_INFO << uid();
    // With no service there is no video source or signal to use, so neither watchSource() nor
    // finishConnecting() runs.
    if (!service)
        return;
    miracast::APVideoSource* source = service->videoSource(uid());
    setSurfaceRendering(service->surfaceRendering(uid()));
    setTouchbackControl(true);
    connect(service, &miracast::MiraCast::clientSizeChanged, this, &CastingSession::onClientSizeChanged);
    connect(service, &miracast::MiraCast::clientRotationChanged, this, &CastingSession::onRotationChanged);
    connect(service, &miracast::MiraCast::clientSurfaceRenderingChanged, this,
            &CastingSession::onSurfaceRenderingChanged);
    watchSource(source, FrameUse::SizeAndRotation, false);
    finishConnecting();
}

MiracastSession::~MiracastSession()
{
    qDebug() << Q_FUNC_INFO << uid();
    // Cuts the connections from the service to this object before the base classes are torn down.
    // The pointer is null if the service went first.
    if (m_service)
        m_service->disconnect(this);
}

void MiracastSession::sendMouseEvent(bool, int, int, int, bool, int, int) {}
void MiracastSession::sendWheelEvent(bool, QPoint, int, int, QPoint, int, int) {}
void MiracastSession::_sendKeyboardEvent(int, int, int) {}
void MiracastSession::sendKeyboardPressEvent(QString, uint, bool) {}
void MiracastSession::sendKeyboardReleaseEvent(QString, uint, bool) {}
void MiracastSession::sendKeyboardTextEvent(QString) {}
void MiracastSession::sendQtKeyboardPressEvent(int, uint) {}
void MiracastSession::sendQtKeyboardReleaseEvent(int, uint) {}

bool MiracastSession::hasService() const
{
    return m_service;
}

void MiracastSession::serviceMute(bool mute)
{
    // The service calls here and below use the pointer unchecked, so hasService() must be true
    // before they are made.
    if (mute)
        m_service->muteClient(uid());
    else
        m_service->unmuteClient(uid());
}

void MiracastSession::serviceDropClient()
{
    m_service->kickClient(uid());
    m_service->removeVideoSource(uid());
}

void MiracastSession::serviceSetSurfaceItem(QObject* item)
{
    m_service->setSurfaceItem(uid(), item);
}

void MiracastSession::setSourceCapturer(mediaflux::FrameCapturer* capturer)
{
    // The cast gives null for a missing source or one of another type, and the capturer is then
    // not passed on.
    if (auto* miracastSource = qobject_cast<miracast::APVideoSource*>(source()))
        miracastSource->setCapturer(capturer);
}

} // namespace nuvel
