/*
 * Ties one AirPlay sender to the shared casting session: facade signals and the sender's video
 * source feed the base class, and the base calls back through the service hooks, which name the
 * client by uid(). Signals that carry a client id are not specific to this sender, so their
 * handlers compare it with uid(). Player progress drives the base's media state.
 */
#include "meeting/kinds/airplaysession.h"

#include "casting/airplay/airplay.h"
#include "casting/airplay/apvideosource.h"

#include <QDebug>

namespace nuvel {

namespace {

const CastingSession::NodeShape kAirplayNode {"airplay", "ios", false, true};

} // namespace

AirplaySession::AirplaySession(const QJsonObject& node, airplay::Airplay* service)
    : CastingSession(node, kAirplayNode)
    , m_service(service)
{
    qDebug() << Q_FUNC_INFO << uid();
    if (!service)
        return;
    // Read once here, since the signal connected below tells only of later changes.
    setSurfaceRendering(service->surfaceRendering(uid()));
    airplay::APVideoSource* source = service->videoSource(uid());
    connect(service, &airplay::Airplay::clientSizeChanged, this, &CastingSession::onClientSizeChanged);
    connect(service, &airplay::Airplay::clientRotationChanged, this, &CastingSession::onRotationChanged);
    connect(service, &airplay::Airplay::clientSurfaceRenderingChanged, this,
            &CastingSession::onSurfaceRenderingChanged);
    connect(service, &airplay::Airplay::connectionTypeChanged, this, &AirplaySession::onConnectionTypeChanged);
    connect(service, &airplay::Airplay::clientMediaProgress, this, &AirplaySession::onClientMediaProgress);
    watchSource(source, FrameUse::SizeAndRotation, true);
    finishConnecting();
}

AirplaySession::~AirplaySession()
{
    qDebug() << Q_FUNC_INFO << uid();
    if (m_service)
        m_service->disconnect(this);
}

void AirplaySession::onConnectionTypeChanged(bool isMirror)
{
    Q_UNUSED(isMirror)
    qDebug() << "Unimplemented " << Q_FUNC_INFO;
}

void AirplaySession::onClientMediaProgress(QString clientId, int progress)
{
    if (clientId != uid())
        return;
    // Loading only lengthens a running first-media wait, stopped ends the showing, and any other
    // value counts as playing.
    switch (progress) {
    case airplay::PlayerLoading:
        allowPlaylistTime();
        break;
    case airplay::PlayerStopped:
        mediaEnded();
        break;
    default:
        mediaShown();
        break;
    }
}

bool AirplaySession::hasService() const
{
    return m_service;
}

// The base calls the service hooks only after hasService(), so m_service is dereferenced without a
// check.
void AirplaySession::serviceMute(bool mute)
{
    if (mute)
        m_service->muteClient(uid());
    else
        m_service->unmuteClient(uid());
}

void AirplaySession::serviceDropClient()
{
    if (!connectionGone())
        m_service->kickClient(uid());
    m_service->removeVideoSource(uid());
}

void AirplaySession::serviceSetSurfaceItem(QObject* item)
{
    m_service->setSurfaceItem(uid(), item);
}

void AirplaySession::setSourceCapturer(mediaflux::FrameCapturer* capturer)
{
    // The cast gives null when the source has been dropped, and then nothing is set.
    if (auto* airplaySource = qobject_cast<airplay::APVideoSource*>(source()))
        airplaySource->setCapturer(capturer);
}

} // namespace nuvel
