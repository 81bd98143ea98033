/*
 * Runs the life of one screen-casting sender, from waiting for its first media through presenting
 * to closing. Facade signals and picture geometry set the session's state, mediaShown and
 * mediaEnded turn what the sender plays into signals, and the capturer takes its pictures while it
 * presents. finishConnecting is called from the kind's constructor, not from the one here, because
 * it reaches hooks that are still pure virtual while the base is being built.
 */
#include "meeting/kinds/castingsession.h"

#include "rtc/qvrtc.h"
#include "signaling/signalingvocabulary.h"

#include <QDebug>
#include <QJsonObject>
#include <QQmlEngine>

namespace nuvel {

namespace Key = signaling::Key;

CastingSession::CastingSession(const QJsonObject& node, const NodeShape& shape)
    : Session(node)
    , m_shape(shape)
    , m_frames(FrameGeometryLatch::create(this, [this](const QSize& size, int orientation) {
        applyFrameGeometry(size, orientation);
    }))
{
    m_firstMediaTimer.setSingleShot(true);
    // On expiry the session only reports; closing it is left to the receiver of noMediaInTime.
    connect(&m_firstMediaTimer, &QTimer::timeout, this, [this] {
        qWarning() << Q_FUNC_INFO << uid() << "showed no picture or sound in time; dropped";
        Q_EMIT noMediaInTime(this);
    });
}

CastingSession::~CastingSession()
{
    // Detach first: disconnecting does not stop a frame already being handled on the decoding
    // thread, but its post then finds no target. The connection has no receiver object that would
    // end it with the session, so it is cut by hand.
    m_frames->detach();
    disconnect(m_frameConnection);
    // The facade keeps the source; it must not keep feeding a capturer that goes now.
    if (m_source && m_source->getFrameCapturer() == &m_capturer)
        m_source->setFrameCapturer(nullptr);
}

void CastingSession::finishConnecting()
{
    m_presenterId = QUuid::createUuid();
    mutePlayer(true);
    setStatus(SessionConnected);
}

void CastingSession::awaitFirstMedia()
{
    m_awaited = true;
    // Media can come before the wait begins; then no timer is needed, and mediaShown has sent
    // nothing because m_awaited was still false.
    if (m_mediaShown) {
        Q_EMIT readyToPresent(this);
        return;
    }
    m_firstMediaTimer.start(kFirstMediaMs);
}

void CastingSession::mediaShown()
{
    // Repeated reports while showing send nothing more, so once awaited, playing, stopped, playing
    // gives readyToPresent, stoppedShowing, readyToPresent.
    if (m_mediaShown)
        return;
    m_mediaShown = true;
    qDebug() << Q_FUNC_INFO << uid();
    m_firstMediaTimer.stop();
    if (m_awaited)
        Q_EMIT readyToPresent(this);
}

void CastingSession::mediaEnded()
{
    if (!m_mediaShown)
        return;
    qDebug() << Q_FUNC_INFO << uid();
    m_mediaShown = false;
    Q_EMIT stoppedShowing(this);
}

void CastingSession::allowPlaylistTime()
{
    // Restarts with the full longer limit: loading reported 8 s into the wait moves the deadline
    // to 38 s. A second report finds the interval already at 30000 and changes nothing.
    if (m_firstMediaTimer.isActive() && m_firstMediaTimer.interval() < kFirstPlaylistMediaMs)
        m_firstMediaTimer.start(kFirstPlaylistMediaMs);
}

void CastingSession::close()
{
    qDebug() << Q_FUNC_INFO << uid();
    setStatus(SessionDisconnecting);
    if (hasService())
        serviceDropClient();
    setStatus(SessionDisconnected);
}

QObject* CastingSession::getSource(const QString& label)
{
    qDebug() << Q_FUNC_INFO << label;
    if (surfaceRendering())
        return nullptr;
    // The service owns the picture and has no parent for it: handed to QML
    // without this, the script engine's collector would delete it.
    if (m_source)
        QQmlEngine::setObjectOwnership(m_source.data(), QQmlEngine::CppOwnership);
    return m_source.data();
}

QJsonObject CastingSession::jsonNode() const
{
    qDebug() << Q_FUNC_INFO;
    QJsonObject node {
        {QLatin1String(Key::Uid), uid()},
        {QLatin1String(Key::Name), name()},
        {QLatin1String(Key::Width), size().width()},
        {QLatin1String(Key::Height), size().height()},
        {QLatin1String(Key::DeviceType), QLatin1String(m_shape.deviceType)},
        {QLatin1String(Key::DeviceOs), QLatin1String(m_shape.deviceOS)},
        {QLatin1String(Key::Receiver), false},
        {QLatin1String(Key::ActiveDisplay), activeDisplay()},
        {QLatin1String(Key::ViewingActiveDisplay), false},
        {QLatin1String(Key::MutedMic), true},
        {QLatin1String(Key::MutedScreen), false},
        {QLatin1String(Key::Presentation), false},
    };
    // AirPlay and Google Cast set only the second flag, so their nodes carry the teacher and
    // status words but no touchback word.
    if (m_shape.touchbackControl)
        node.insert(QLatin1String(Key::TouchbackControl), touchbackControl());
    if (m_shape.teacherAndStatus) {
        node.insert(QLatin1String(Key::Teacher), static_cast<int>(teacherStatus()));
        node.insert(QLatin1String(Key::ConnectionStatus), static_cast<int>(status()));
    }
    return node;
}

void CastingSession::makingPresenter()
{
    qDebug() << Q_FUNC_INFO << uid();
    Session::makingPresenter();
    if (!surfaceRendering() && m_source)
        setSourceCapturer(&m_capturer);
    qDebug() << Q_FUNC_INFO << "Making presenter the call" << uid();
    qvrtc::QVRtc::instance()->setPresenter(m_presenterId, &m_capturer);
}

void CastingSession::stopPresenter()
{
    qDebug() << Q_FUNC_INFO << uid();
    Session::stopPresenter();
    if (!surfaceRendering() && m_source)
        setSourceCapturer(nullptr);
}

void CastingSession::startPresenter()
{
    qDebug() << Q_FUNC_INFO << uid();
}

void CastingSession::mutePlayer(const bool& mute)
{
    qDebug() << Q_FUNC_INFO << uid() << mute;
    if (hasService())
        serviceMute(mute);
}

void CastingSession::onClientSizeChanged(QString clientId, QSize size)
{
    qDebug() << Q_FUNC_INFO << clientId << size;
    if (clientId == uid())
        setSize(size);
}

void CastingSession::onRotationChanged(QString clientId, int rotation)
{
    qDebug() << Q_FUNC_INFO << clientId << rotation;
    if (clientId == uid())
        setRotation(rotation);
}

void CastingSession::onSurfaceRenderingChanged(QString clientId, bool value)
{
    qDebug() << Q_FUNC_INFO << clientId << value;
    if (clientId == uid())
        setSurfaceRendering(value);
}

void CastingSession::onRenderItemChanged()
{
    if (!m_source)
        return;
    QObject* item = m_source->getRenderItem();
    // An unchanged item is not sent to the facade again; a null one replacing a set item is.
    if (item == currentRenderItem())
        return;
    setCurrentRenderItem(item);
    if (hasService())
        serviceSetSurfaceItem(item);
}

void CastingSession::applyFrameGeometry(const QSize& size, int orientation)
{
    // Only the first: pictures still on their way after a stop must not show it again.
    if (!m_picturesSeen) {
        // Not reset by mediaEnded, so after a stop it takes another caller of mediaShown to show
        // the session again.
        m_picturesSeen = true;
        mediaShown();
    }
    // With SizeOnly the orientation is ignored and the rotation is left to onRotationChanged.
    if (m_frameUse == FrameUse::SizeAndRotation)
        setRotation(orientation);
    setSize(size);
}

} // namespace nuvel
