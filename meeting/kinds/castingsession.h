#pragma once

#include "meeting/kinds/framegeometrylatch.h"
#include "meeting/session.h"
#include "platform/mediaflux/qtvideosource.h"
#include "rtc/videocapturer.h"

#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <memory>

namespace nuvel {

// What the three screen-casting sessions share: a sender reported by a
// casting facade, drawn from the facade's per-client source, heard only while
// it presents, and handed to the real-time layer through the capturer while
// it presents. A kind adds its facade calls, its constructor order and its
// node words. A new sender may present only once it has shown something: its
// first decoded picture or sound, or its player playing. GUI thread; the source's frames arrive on the decoding thread
// and reach the session only through the geometry latch.
class CastingSession : public Session
{
    Q_OBJECT
public:
    // The node words that differ between the kinds.
    struct NodeShape {
        const char* deviceType;
        const char* deviceOS;
        bool touchbackControl; // "touchback-control" is written
        bool teacherAndStatus; // "teacher" and "connection-status" are written
    };

    // How long a new sender has for its first decoded picture or sound; a
    // player that fetches a playlist first has the playlist's deadline.
    static constexpr int kFirstMediaMs = 10000;
    static constexpr int kFirstPlaylistMediaMs = 30000;

    ~CastingSession() override;

    // Starts the wait for the sender's first picture or sound: readyToPresent
    // when it comes, noMediaInTime when the limit passes first. A session that
    // goes on from one that already presented (a renegotiated cast) skips it.
    void awaitFirstMedia();
    // The facade's word for the kind ("airplay", "googleCast", "miracast").
    const char* deviceType() const { return m_shape.deviceType; }
    // The facade reported the sender's connection gone: closing kicks nothing,
    // since a sender that rejoined under the same id is another connection.
    void setConnectionGone() { m_connectionGone = true; }
    // Whether the meeting has shown the session to the interface.
    bool announced() const { return m_announced; }
    void setAnnounced() { m_announced = true; }

    QUuid presenterId() const { return m_presenterId; }
    // Latest picture geometry still to be applied on the GUI thread.
    bool frameUpdatePending() const { return m_frames->updatePending(); }

    void close() override;
    QObject* getSource(const QString& label = QString()) override;
    QJsonObject jsonNode() const override;
    void makingPresenter() override;
    void stopPresenter() override;
    void startPresenter() override;
    void mutePlayer(const bool& mute) override;

Q_SIGNALS:
    // After the wait: also when the sender shows something again after stoppedShowing.
    void readyToPresent(nuvel::Session* session);
    void noMediaInTime(nuvel::Session* session);
    // The sender's player stopped: it has nothing to show until it plays again.
    void stoppedShowing(nuvel::Session* session);

public Q_SLOTS:
    void onClientSizeChanged(QString clientId, QSize size);
    void onRotationChanged(QString clientId, int rotation);
    void onSurfaceRenderingChanged(QString clientId, bool value);
    void onRenderItemChanged();

protected:
    enum class FrameUse { SizeAndRotation, SizeOnly };

    CastingSession(const QJsonObject& node, const NodeShape& shape);

    // The kind's facade, by the client's uid; a kind without its facade does
    // only its status changes.
    virtual bool hasService() const = 0;
    virtual void serviceMute(bool mute) = 0;
    virtual void serviceDropClient() = 0; // kick, then remove the source
    virtual void serviceSetSurfaceItem(QObject* item) = 0;
    virtual void setSourceCapturer(mediaflux::FrameCapturer* capturer) = 0;

    mediaflux::QTVideoSource* source() const { return m_source.data(); }
    bool connectionGone() const { return m_connectionGone; }
    // Follows the source's render item, and when a source exists its frames
    // (geometry only) and optionally its statistics.
    template <class Source> void watchSource(Source* source, FrameUse use, bool relayStats);
    // The end of a constructor that has its facade: every client starts muted.
    void finishConnecting();
    // The sender's first decoded picture or sound, or its player playing.
    void mediaShown();
    void mediaEnded();
    // The sender's player fetches a playlist before its first picture.
    void allowPlaylistTime();

private:
    void applyFrameGeometry(const QSize& size, int orientation);

    const NodeShape m_shape;
    QUuid m_presenterId;
    // Sources die on the GUI thread when the facade drops them.
    QPointer<mediaflux::QTVideoSource> m_source;
    qvrtc::VideoCapturer m_capturer;
    FrameUse m_frameUse = FrameUse::SizeAndRotation;
    const std::shared_ptr<FrameGeometryLatch> m_frames;
    QMetaObject::Connection m_frameConnection;
    bool m_mediaShown = false;
    bool m_awaited = false;
    bool m_picturesSeen = false;
    bool m_announced = false;
    bool m_connectionGone = false;
    QTimer m_firstMediaTimer;
};

template <class Source> void CastingSession::watchSource(Source* source, FrameUse use, bool relayStats)
{
    m_source = source;
    m_frameUse = use;
    if (!source)
        return;
    connect(source, &mediaflux::QTVideoSource::renderItemChanged, this, &CastingSession::onRenderItemChanged);
    if (relayStats)
        connect(source, &Source::frameStats, this, &Session::frameStats);
    // Direct: runs on the decoding thread and only touches the shared latch.
    std::shared_ptr<FrameGeometryLatch> frames = m_frames;
    m_frameConnection = connect(
        source, &Source::frame,
        [frames](std::shared_ptr<mediaflux::VideoDataFrame> frame, int orientation) {
            if (frame)
                frames->post(QSize(frame->width, frame->height), orientation);
        });
}

} // namespace nuvel
