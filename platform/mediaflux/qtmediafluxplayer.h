#pragma once

#include "platform/mediaflux/qtvideosource.h"

#include <QString>
#include <QTimer>

typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;

namespace mediaflux {

// Plays a file or stream through a GStreamer playbin; its pictures reach the
// view through this object's own video source side, its sound the default
// audio output. All calls belong to the player's thread.
// It plays no adaptive stream (HLS, DASH, Smooth Streaming): their demuxers
// fetch the addresses a manifest names with a downloader of their own, which
// the source set-up hook never sees. The log names the media by scheme and
// host, or a file by its name, since a link's path or query may carry a token.
class QTMediafluxPlayer : public QTVideoSource {
    Q_OBJECT
    Q_PROPERTY(PlayerState playerState READ playerState NOTIFY stateChanged)
    Q_PROPERTY(qlonglong duration READ duration NOTIFY durationChanged)
public:
    enum PlayerState {
        PLAYER_IDLE = 0,
        PLAYER_OPENING = 1,
        PLAYER_READY = 2,
        PLAYER_PLAYING = 3,
        PLAYER_STOPPED = 4,
        PLAYER_ERROR = 5,
        PLAYER_PAUSED = 7,
    };
    Q_ENUM(PlayerState)

    explicit QTMediafluxPlayer(QObject* parent = nullptr);
    ~QTMediafluxPlayer() override;

    // Opens a local path or a URL and prepares it; `playerReady` or
    // `playerError` follows.
    Q_INVOKABLE void setPath(const QString& path);
    Q_INVOKABLE void play();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void seek(qlonglong positionUs);
    Q_INVOKABLE qlonglong elapsedTime() const;
    // Play as soon as the media is ready.
    void setPendingPlay(bool pending);
    void mute();
    void unmute();
    // 0.0 (silent) to 1.0 (full).
    void setVolume(double volume);
    void setViewItem(QObject* item);

    PlayerState playerState() const { return m_state; }
    qlonglong duration() const { return m_durationUs; }

Q_SIGNALS:
    void playerReady();
    // Playing began from the opened, stopped or ended media; not after a pause.
    void playerStarted();
    void playerStopped();
    void endOfMedia();
    void durationChanged(qlonglong durationUs);
    void timeChanged(qlonglong elapsedUs);
    void stateChanged();
    void playerError(const QString& message, int code);

protected:
    // Called with each source element the player makes for a path, before it
    // opens anything, so a subclass can restrict how it fetches. Runs on the
    // thread that changes the pipeline's state; by default does nothing.
    virtual void setUpSource(GstElement* source);

private:
    static void onSourceSetup(GstElement* pipeline, GstElement* source, void* player);
    void teardown();
    void setState(PlayerState state);
    void handleMessage(GstMessage* message);
    void queryDuration();
    void reportPosition();
    // Text from GStreamer with the media's address put as the log may show it.
    QString withoutAddress(QString text) const;

    GstElement* m_pipeline = nullptr;
    QString m_uri;
    QString m_path;
    QString m_shownUri;
    unsigned m_generation = 0;
    PlayerState m_state = PLAYER_IDLE;
    qlonglong m_durationUs = 0;
    bool m_prerolled = false;
    bool m_pendingPlay = false;
    bool m_atEnd = false;
    bool m_muted = false;
    double m_volume = 1.0;
    QTimer m_positionTimer;
};

} // namespace mediaflux
