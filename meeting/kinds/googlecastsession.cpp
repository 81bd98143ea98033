/*
 * Ties one Google Cast sender to the shared casting session: the facade's client signals and the
 * sender's video source feed the base, which calls back through the service hooks. No player
 * progress is connected here, so the first decoded frame is what marks the sender as showing.
 */
#include "meeting/kinds/googlecastsession.h"

#include "casting/googlecast/apvideosource.h"
#include "casting/googlecast/googlecast.h"

#include <QDebug>

namespace nuvel {

namespace {

const CastingSession::NodeShape kGoogleCastNode {"googleCast", "unknown", false, true};

} // namespace

GoogleCastSession::GoogleCastSession(const QJsonObject& node, googlecast::GoogleCast* service)
    : CastingSession(node, kGoogleCastNode)
    , m_service(service)
{
    qDebug() << Q_FUNC_INFO << uid();
    if (!service)
        return;
    googlecast::APVideoSource* source = service->videoSource(uid());
    setSurfaceRendering(service->surfaceRendering(uid()));
    connect(service, &googlecast::GoogleCast::clientSizeChanged, this, &CastingSession::onClientSizeChanged);
    // With the frames' orientation ignored, this signal is where the rotation comes from.
    connect(service, &googlecast::GoogleCast::clientRotationChanged, this, &CastingSession::onRotationChanged);
    connect(service, &googlecast::GoogleCast::clientSurfaceRenderingChanged, this,
            &CastingSession::onSurfaceRenderingChanged);
    // A Cast picture's orientation is not taken for the session's rotation.
    watchSource(source, FrameUse::SizeOnly, true);
    // Comes last because it mutes the client through this class's own hooks and then sets the
    // session connected.
    finishConnecting();
}

GoogleCastSession::~GoogleCastSession()
{
    qDebug() << Q_FUNC_INFO << uid();
    // Cut here, before the base parts go, so that no facade signal reaches a half-destroyed
    // session.
    if (m_service)
        m_service->disconnect(this);
}

bool GoogleCastSession::hasService() const
{
    return m_service;
}

void GoogleCastSession::serviceMute(bool mute)
{
    if (mute)
        m_service->muteClient(uid());
    else
        m_service->unmuteClient(uid());
}

void GoogleCastSession::serviceDropClient()
{
    if (!connectionGone())
        m_service->kickClient(uid());
    m_service->removeVideoSource(uid());
}

void GoogleCastSession::serviceSetSurfaceItem(QObject* item)
{
    m_service->setSurfaceItem(uid(), item);
}

void GoogleCastSession::setSourceCapturer(mediaflux::FrameCapturer* capturer)
{
    if (auto* castSource = qobject_cast<googlecast::APVideoSource*>(source()))
        castSource->setCapturer(capturer);
}

} // namespace nuvel
