// The meeting follows the media list: web links and videos take the screen
// from the presenter and drive the receiver's own player.
#include "meeting/lifecycle/meeting.h"

#include "meeting/kinds/receiversession.h"

#include <QDebug>

namespace nuvel {

using media::MediaManager;
using mediaflux::QTMediafluxPlayer;

namespace {

// The item the player's reports concern: a link on the screen is not the player's.
media::MediaPtr playingVideo(const MediaManager* media)
{
    media::MediaPtr playing = media->playingMedia();
    return playing && playing->type() == media::Media::TypeVideo ? playing : media::MediaPtr();
}

} // namespace

ReceiverPlayer* Meeting::localPlayer() const
{
    auto* own = qobject_cast<ReceiverSession*>(m_sessions->localSession());
    return own ? own->player() : nullptr;
}

void Meeting::connectLocalSessionMedia(ReceiverSession* session)
{
    MediaManager* media = m_mediaManager.get();
    connect(session, &Session::uidChanged, media, [media, session] { media->setSource(session->uid()); });
    connect(session, &ReceiverSession::playerStateChanged, this, &Meeting::onPlayerStateChanged);
    // What the player reports concerns the video playing, if any; the player is the receiver's own.
    ReceiverPlayer* player = session->player();
    connect(player, &QTMediafluxPlayer::endOfMedia, media, [media] {
        if (const media::MediaPtr playing = playingVideo(media))
            media->mediaEnded(playing->id(), media->source());
    });
    connect(player, &QTMediafluxPlayer::playerError, media, [media] {
        if (const media::MediaPtr playing = playingVideo(media))
            media->cannotOpenFile(playing->id(), media->source());
    });
    media->setSource(session->uid());
}

void Meeting::onPlayerStateChanged()
{
    ReceiverPlayer* player = localPlayer();
    if (!player || player->playerState() != QTMediafluxPlayer::PLAYER_PAUSED)
        return;
    if (const media::MediaPtr playing = playingVideo(m_mediaManager.get()))
        m_mediaManager->pauseMediaItem(playing->id());
}

void Meeting::connectMediaSignals()
{
    MediaManager* media = m_mediaManager.get();
    connect(media, &MediaManager::playWebItem, this, &Meeting::onPlayWebItem);
    connect(media, &MediaManager::playVideoItem, this, &Meeting::onPlayVideoItem);
    connect(media, &MediaManager::stopMedia, this, &Meeting::onStopMedia);
    connect(media, &MediaManager::mediaRemoved, this, &Meeting::onMediaRemoved);
    connect(media, &MediaManager::mediaStopped, this, &Meeting::onMediaStopped);
    connect(media, &MediaManager::pauseMedia, this, &Meeting::onPauseMedia);
    connect(media, &MediaManager::backMedia, this, &Meeting::onBackMedia);
    connect(media, &MediaManager::forwardMedia, this, &Meeting::onForwardMedia);
    connect(media, &MediaManager::continuePlayingVideoItem, this, &Meeting::onContinuePlayingVideoItem);
    connect(media, &MediaManager::presentRequestRejected, this, &Meeting::onPresentMediaRequestRejected);
}

void Meeting::onPlayWebItem(QString mediaId, QString url)
{
    setPresenter(nullptr);
    // The video the link replaces is stopped in the list; its sound stops with it.
    stopLocalPlayer();
    setStatus(MeetingWebBrowsing);
    Q_EMIT playWebItem(mediaId, url);
}

void Meeting::onPlayVideoItem(QString mediaId, QString url, QString name, QString owner, QString ownerId)
{
    setPresenter(nullptr);
    // The player loads the item itself; the video panel showing it sets the same source.
    if (ReceiverPlayer* player = localPlayer()) {
        const QUrl source(url);
        player->setSource(source);
        if (!source.isEmpty() && player->source() == source) {
            player->mediaPlay();
        } else {
            // Refused: what the player had loaded must not play under this item's name. The
            // failure follows the play, as the player's own errors do.
            player->mediaStop();
            MediaManager* media = m_mediaManager.get();
            QMetaObject::invokeMethod(
                media, [media, mediaId] { media->cannotOpenFile(mediaId, media->source()); }, Qt::QueuedConnection);
        }
    }
    setStatus(MeetingVideoPlaying);
    Q_EMIT playVideoItem(mediaId, url, name, owner, ownerId);
}

void Meeting::onStopMedia()
{
    stopLocalPlayer();
    Q_EMIT stopMedia();
    if (!m_presenter)
        setStatus(MeetingIdle);
}

void Meeting::onMediaRemoved(QString id)
{
    // Uploads that never played are reported too; only the item on the screen, still
    // listed while it is reported, stops the player.
    const media::MediaPtr removed = m_mediaManager->files()->findById(id);
    const bool shown = removed
        && (removed->status() == media::Media::StatusPlaying || removed->status() == media::Media::StatusPaused);
    if (shown)
        stopLocalPlayer();
    Q_EMIT mediaRemoved(id);
    if (shown && !m_presenter)
        setStatus(MeetingIdle);
}

void Meeting::onMediaStopped(QString)
{
    stopLocalPlayer();
    if (!m_presenter)
        setStatus(MeetingIdle);
}

void Meeting::stopLocalPlayer()
{
    if (ReceiverPlayer* player = localPlayer())
        player->mediaStop();
}

void Meeting::onPauseMedia()
{
    if (ReceiverPlayer* player = localPlayer())
        player->mediaPause();
}

void Meeting::onBackMedia()
{
    if (ReceiverPlayer* player = localPlayer())
        player->seekBackward();
}

void Meeting::onForwardMedia()
{
    if (ReceiverPlayer* player = localPlayer())
        player->seekForward();
}

void Meeting::onContinuePlayingVideoItem(QString, QString)
{
    if (ReceiverPlayer* player = localPlayer())
        player->mediaPlay();
}

} // namespace nuvel
