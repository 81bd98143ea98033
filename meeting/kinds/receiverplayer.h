#pragma once

#include "platform/mediaflux/qtmediafluxplayer.h"

#include <QString>
#include <QTime>
#include <QUrl>

namespace nuvel {

// The receiver's media player for the videos of the meeting's media list, as
// the video panel drives it: the source, volume and mute state, play, pause,
// stop and seeks, and the current and total times as text. QML speaks
// milliseconds, the base player microseconds. Only web links and files of the
// media folder are opened, and the player follows no HTTP redirect, so a link
// checked where it came in cannot move to the receiver's own services.
// GUI thread only.
class ReceiverPlayer : public mediaflux::QTMediafluxPlayer
{
    Q_OBJECT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(double volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool muted READ muted WRITE setMuted NOTIFY mutedChanged)
    Q_PROPERTY(QString currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(QString totalTime READ totalTime NOTIFY totalTimeChanged)

public:
    // The step of the seeks without an argument.
    static constexpr qlonglong kDefaultSeekMs = 5000;

    explicit ReceiverPlayer(QObject* parent = nullptr);
    ~ReceiverPlayer() override;

    QUrl source() const { return m_source; }
    // A refused source is logged and the current one plays on.
    void setSource(const QUrl& source);
    double volume() const { return m_volume; }
    void setVolume(double volume);
    bool muted() const { return m_muted; }
    void setMuted(bool muted);
    QString currentTime() const { return m_currentTime.toString(Qt::TextDate); }
    QString totalTime() const { return m_totalTime.toString(Qt::TextDate); }

    Q_INVOKABLE void mediaPlay();
    Q_INVOKABLE void mediaPause();
    Q_INVOKABLE void mediaStop();
    // Positions in milliseconds; targets are kept within the media.
    Q_INVOKABLE void mediaSeek(qlonglong position);
    Q_INVOKABLE void seekForward(qlonglong seek);
    Q_INVOKABLE void seekForward();
    Q_INVOKABLE void seekBackward(qlonglong seek);
    Q_INVOKABLE void seekBackward();

Q_SIGNALS:
    void sourceChanged();
    void volumeChanged();
    void mutedChanged();
    void currentTimeChanged();
    void totalTimeChanged();

public Q_SLOTS:
    void onMediaLoaded();
    void onMediaStarted();
    void onMediaStopped();
    void onDurationChanged(qlonglong durationUs);
    void onPositionChanged(qlonglong elapsedUs);
    void onStateChanged();
    void onPlayerError(QString msg, int code);
    void onRenderItemChanged();

protected:
    // Redirects stay with the source element: a 3xx answer ends the stream.
    void setUpSource(GstElement* source) override;

private:
    void applyVolume();
    void playIfNotPlaying();
    // Clamped to [0, duration], or to 0 and up while the duration is unknown.
    void seekTo(qlonglong positionUs);

    QUrl m_source;
    double m_volume = 1.0;
    bool m_muted = false;
    QTime m_currentTime {0, 0};
    QTime m_totalTime {0, 0};
};

} // namespace nuvel
