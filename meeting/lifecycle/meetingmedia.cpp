// The meeting follows the media list: web links and videos take the screen
// from the presenter and drive the receiver's own player.
#include "meeting/lifecycle/meeting.h"

#include <QDebug>

namespace nuvel {

using media::MediaManager;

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
    setStatus(MeetingWebBrowsing);
    Q_EMIT playWebItem(mediaId, url);
}

void Meeting::onPlayVideoItem(QString mediaId, QString url, QString name, QString owner, QString ownerId)
{
    setPresenter(nullptr);
    setStatus(MeetingVideoPlaying);
    Q_EMIT playVideoItem(mediaId, url, name, owner, ownerId);
}

void Meeting::onStopMedia()
{
    Q_EMIT stopMedia();
    if (!m_presenter)
        setStatus(MeetingIdle);
}

void Meeting::onMediaRemoved(QString id)
{
    Q_EMIT mediaRemoved(id);
    if (!m_presenter)
        setStatus(MeetingIdle);
}

void Meeting::onMediaStopped(QString)
{
    if (!m_presenter)
        setStatus(MeetingIdle);
}

void Meeting::onPauseMedia() {}

void Meeting::onBackMedia() {}

void Meeting::onForwardMedia() {}

void Meeting::onContinuePlayingVideoItem(QString, QString) {}

} // namespace nuvel
