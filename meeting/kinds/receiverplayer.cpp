/*
 * Drives the media player behind the video panel and keeps the values QML reads in step with it. A
 * new source is checked by the policy, the old media is stopped, and the base player gets the new
 * path; when it reports ready, playback starts from the beginning. Seeks come in as milliseconds
 * and pass through seekTo(), which clamps them in microseconds. The base player's signals return
 * to slots here that refresh the two time texts.
 */
#include "meeting/kinds/receiverplayer.h"

#include "app/core/appenvironment.h"
#include "meeting/kinds/playersourcepolicy.h"
#include "signaling/signalingvocabulary.h"

#include <QDebug>
#include <QMetaEnum>

#include <gst/gst.h>

namespace nuvel {

namespace {

constexpr qlonglong kUsPerMs = 1000;

QTime timeOf(qlonglong us)
{
    // 65,000,000 us gives 65,000 ms and so 00:01:05. QTime wraps at midnight, so a 25-hour length
    // would read 01:00:00.
    return QTime(0, 0).addMSecs(int(us / kUsPerMs));
}

const char* stateName(mediaflux::QTMediafluxPlayer::PlayerState state)
{
    return QMetaEnum::fromType<mediaflux::QTMediafluxPlayer::PlayerState>().valueToKey(state);
}

} // namespace

ReceiverPlayer::ReceiverPlayer(QObject* parent)
    : QTMediafluxPlayer(parent)
{
    // Hands the default volume to the base player, so that both agree before any setter is called.
    applyVolume();
    connect(this, &QTMediafluxPlayer::playerReady, this, &ReceiverPlayer::onMediaLoaded);
    connect(this, &QTMediafluxPlayer::playerStarted, this, &ReceiverPlayer::onMediaStarted);
    connect(this, &QTMediafluxPlayer::playerStopped, this, &ReceiverPlayer::onMediaStopped);
    connect(this, &QTMediafluxPlayer::durationChanged, this, &ReceiverPlayer::onDurationChanged);
    connect(this, &QTMediafluxPlayer::timeChanged, this, &ReceiverPlayer::onPositionChanged);
    connect(this, &QTMediafluxPlayer::stateChanged, this, &ReceiverPlayer::onStateChanged);
    connect(this, &QTMediafluxPlayer::playerError, this, &ReceiverPlayer::onPlayerError);
    connect(this, &mediaflux::QTVideoSource::renderItemChanged, this, &ReceiverPlayer::onRenderItemChanged);
}

ReceiverPlayer::~ReceiverPlayer()
{
    // Stopping must not call back into this half-destroyed object.
    disconnect(this, nullptr, this, nullptr);
    stop();
}

void ReceiverPlayer::setSource(const QUrl& source)
{
    // A refused URL is not stored in m_source, so asking for it again runs the check again.
    if (source == m_source) {
        qWarning() << "ReceiverPlayer: Source already loaded";
        return;
    }
    const std::optional<QString> path
        = PlayerSourcePolicy::playable(source, AppEnvironment::instance()->mediaFolder().path());
    if (!path)
        return;
    // The old media is stopped only after the new source has been accepted; before this step a
    // refusal has changed nothing.
    stop();
    setPath(*path);
    flush();
    m_source = source;
    // The mute state and volume belong to this object, not to the media, so they are applied again
    // for the new source.
    if (m_muted)
        mute();
    else
        unmute();
    applyVolume();
    Q_EMIT sourceChanged();
}

void ReceiverPlayer::setUpSource(GstElement* source)
{
    // Source elements differ by kind and a file source lacks this property; setting an unknown one
    // would make GObject print a warning.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), "automatic-redirect"))
        g_object_set(source, "automatic-redirect", FALSE, nullptr);
}

void ReceiverPlayer::applyVolume()
{
    // The qualified call matters: this class's own setVolume() would return at once because the
    // value is equal, and the base player would never get it.
    QTMediafluxPlayer::setVolume(m_volume);
    qDebug() << Q_FUNC_INFO << "volume" << m_volume << signaling::Key::Muted << m_muted;
}

void ReceiverPlayer::setVolume(double volume)
{
    // Returning on an equal value keeps a two-way QML binding from notifying in circles.
    if (volume == m_volume)
        return;
    m_volume = volume;
    applyVolume();
    Q_EMIT volumeChanged();
}

void ReceiverPlayer::setMuted(bool muted)
{
    qDebug() << Q_FUNC_INFO << muted;
    if (muted == m_muted)
        return;
    m_muted = muted;
    if (muted)
        mute();
    else
        unmute();
    Q_EMIT mutedChanged();
}

void ReceiverPlayer::playIfNotPlaying()
{
    qDebug() << Q_FUNC_INFO << "mediaStatus" << stateName(playerState());
    if (playerState() == PLAYER_PLAYING)
        return;
    play();
    setPendingPlay(true);
}

void ReceiverPlayer::mediaPlay()
{
    playIfNotPlaying();
}

void ReceiverPlayer::mediaPause()
{
    pause();
}

void ReceiverPlayer::mediaStop()
{
    stop();
}

void ReceiverPlayer::seekTo(qlonglong positionUs)
{
    const qlonglong length = duration();
    // With a 60 s medium, 5 s forward from 58 s asks for 63,000,000 us and gets 60,000,000; 5 s
    // back from 2 s asks for -3,000,000 and gets 0.
    const qlonglong target = length > 0 ? qBound(0LL, positionUs, length) : qMax(0LL, positionUs);
    if (target != positionUs)
        qDebug() << Q_FUNC_INFO << "seek to" << positionUs << "us kept within the media at" << target;
    seek(target);
}

void ReceiverPlayer::mediaSeek(qlonglong position)
{
    seekTo(position * kUsPerMs);
}

void ReceiverPlayer::seekForward(qlonglong seek)
{
    // The elapsed time is in microseconds, so just the step is converted: the default 5000 ms adds
    // 5,000,000.
    seekTo(elapsedTime() + seek * kUsPerMs);
}

void ReceiverPlayer::seekForward()
{
    seekForward(kDefaultSeekMs);
}

void ReceiverPlayer::seekBackward(qlonglong seek)
{
    seekTo(elapsedTime() - seek * kUsPerMs);
}

void ReceiverPlayer::seekBackward()
{
    seekBackward(kDefaultSeekMs);
}

void ReceiverPlayer::onMediaLoaded()
{
    seekTo(0);
    // A newly set source starts playing by itself.
    playIfNotPlaying();
}

void ReceiverPlayer::onMediaStarted()
{
    seekTo(0);
}

void ReceiverPlayer::onMediaStopped()
{
    flush();
    // The shown position is reset here, without waiting for a position report from the stopped
    // player.
    m_currentTime = QTime(0, 0);
    Q_EMIT currentTimeChanged();
}

void ReceiverPlayer::onDurationChanged(qlonglong durationUs)
{
    m_totalTime = timeOf(durationUs);
    Q_EMIT totalTimeChanged();
}

void ReceiverPlayer::onPositionChanged(qlonglong elapsedUs)
{
    m_currentTime = timeOf(elapsedUs);
    Q_EMIT currentTimeChanged();
}

void ReceiverPlayer::onStateChanged() {}

void ReceiverPlayer::onPlayerError(QString msg, int code)
{
    qDebug() << Q_FUNC_INFO << msg << "Code: " << code;
}

void ReceiverPlayer::onRenderItemChanged()
{
    setViewItem(getRenderItem());
}

} // namespace nuvel
