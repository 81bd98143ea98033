/*
 * Holds the state of one meeting participant and mirrors the part that clients see into a JSON
 * node. A session is built from a client's node, later changed by updateFromNode or by the
 * setters, and read back through jsonNode. Many setters follow one pattern: return if nothing
 * changes, store the field, write the node, then signal, so a listener finds field and node
 * already in step. Status changes go through setStatus, which checks them against the table in
 * isAllowedMove and drives the time-out that closes a session left in the initialized state.
 */
#include "meeting/session.h"

#include "platform/mediaflux/qtvideosource.h"
#include "signaling/signalingvocabulary.h"
#include "whiteboard/shapemodel.h"

#include <QColor>
#include <QDebug>
#include <QJsonValue>
#include <QRandomGenerator>

namespace nuvel {

namespace {

namespace Key = signaling::Key;

// Clients read this value as "connected"; it stays 2 whatever the state.
constexpr int kNodeConnectionStatus = 2;

} // namespace

Session::Session(QObject* parent)
    : QObject(parent)
{
    m_connectingTimer.setSingleShot(true);
    m_connectingTimer.setInterval(kConnectingTimeoutMs);
    // Single shot, and started by onStatusChanged rather than here, so an idle session has no
    // time-out running.
    connect(&m_connectingTimer, &QTimer::timeout, this, &Session::onConnectingTimeout);
    connect(&m_whiteBoardManager, &WhiteBoardManager::shapeCreated, this, &Session::shapeCreated);
    // Connected in the constructor, so with direct connections this slot runs before those of
    // outside listeners, and the timer is already started or stopped when they react.
    connect(this, &Session::statusChanged, this, &Session::onStatusChanged);
}

// Builds the session from a client's node. Fields are assigned directly instead of through the
// setters, so no change signals are raised. A key that is missing or has the wrong JSON type falls
// back to the default given in each conversion.
Session::Session(const QJsonObject& node, QObject* parent)
    : Session(parent)
{
    m_uid = node.value(QLatin1String(Key::Uid)).toString(QStringLiteral("No UID"));
    m_name = node.value(QLatin1String(Key::Name)).toString(QStringLiteral("No name found"));
    m_type = typeFromNode(node);
    m_os = osFromNode(node);
    m_localConnection = node.value(QLatin1String(Key::LocalConnection)).toBool(false);
    m_webSocket = node.value(QLatin1String(Key::WebSocket)).toBool(false);

    const QStringList colors = QColor::colorNames();
    if (!colors.isEmpty())
        m_color = colors.at(int(QRandomGenerator::global()->generate() % quint32(colors.size())));

    m_size = QSize(node.value(QLatin1String(Key::Width)).toInt(0), node.value(QLatin1String(Key::Height)).toInt(0));
    m_rotation = 0;
    m_surfaceRendering = false;

    m_mutedScreen = node.value(QLatin1String(Key::MutedScreen)).toBool(false);
    // Output and camera start muted whatever the node says, while the screen and microphone flags
    // are taken from it.
    m_outputMuted = true;
    // Presenting and split view are the meeting's to give: a client's node
    // never sets them.
    m_splitView = false;
    m_camMuted = true;
    m_mutedMic = node.value(QLatin1String(Key::MutedMic)).toBool(false);
    m_touchbackControl = node.value(QLatin1String(Key::TouchbackControl)).toBool(false);
    m_activeDisplay = false;
    m_viewingActiveDisplay = node.value(QLatin1String(Key::ViewingActiveDisplay)).toBool(false);
    m_teacherStatus = TeacherStatus(node.value(QLatin1String(Key::Teacher)).toInt(0));

    m_version = node.value(QLatin1String(Key::MarquelVersion)).toString(QStringLiteral("No version found"));

    m_audioLabel = node.value(QLatin1String(Key::AudioLabel)).toString(QLatin1String(signaling::Value::AudioTrack));
    m_screenLabel = node.value(QLatin1String(Key::ScreenLabel)).toString(QLatin1String(signaling::Value::ScreenTrack));
    m_cameraLabel = node.value(QLatin1String(Key::CameraLabel)).toString(QLatin1String(signaling::Value::CameraTrack));

    // The whole node is copied, so keys this class does not know are kept and come back out of
    // jsonNode. The keys written below replace whatever the client sent.
    m_node = node;
    m_node.insert(QLatin1String(Key::ConnectionStatus), kNodeConnectionStatus);
    // An empty node gets no role keys here; it holds the connection status alone until a setter
    // adds more.
    if (!node.isEmpty()) {
        m_node.insert(QLatin1String(Key::ActiveDisplay), false);
        m_node.insert(QLatin1String(Key::Presentation), false);
    }
}

Session::~Session()
{
    // Cut first, so that nothing the board manager signals while it lets go of the canvas reaches
    // a session that is being destroyed.
    m_whiteBoardManager.disconnect(this);
    m_whiteBoardManager.releaseCanvas();
}

void Session::setWhiteboard(WhiteboardCanvas* wb)
{
    m_whiteBoardManager.setCanvas(wb);
}

void Session::removeWhiteboard()
{
    m_whiteBoardManager.releaseCanvas();
}

QString Session::statusText(SessionStatus status)
{
    switch (status) {
    case SessionIdle: return QStringLiteral("Session Idle");
    case SessionDisconnected: return QStringLiteral("Session Disconnected");
    case SessionConnecting: return QStringLiteral("Session Connecting");
    case SessionConnected: return QStringLiteral("Session Connected");
    case SessionDisconnecting: return QStringLiteral("Session Disconnecting");
    case SessionInitialized: return QStringLiteral("Session Initialized");
    case SessionFailed: return QStringLiteral("Session Failed");
    case SessionClosed: return QStringLiteral("Session Closed");
    }
    // Reached only by a value outside the enum, which the fixed underlying type permits.
    return QString();
}

// Matches the text exactly, including case: "googleCast" is recognised, "googlecast" is not. A
// missing or unmatched text gives SessionTypeUnkown. No text maps to SessionTypeLocal, so a node
// can never claim to be the receiver itself.
Session::SessionType Session::typeFromNode(const QJsonObject& node)
{
    const QString text = node.value(QLatin1String(Key::DeviceType)).toString();
    static const QList<QPair<QString, SessionType>> types = {
        {QStringLiteral("webapp"), SessionTypeWebApp},
        {QStringLiteral("desktop"), SessionTypeDesktop},
        {QStringLiteral("mobile"), SessionTypeMobile},
        {QStringLiteral("airplay"), SessionTypeAirplay},
        {QStringLiteral("googleCast"), SessionTypeGoogleCast},
        {QStringLiteral("miracast"), SessionTypeMiracast},
        {QStringLiteral("whiteboard"), SessionTypeWhiteboard},
        {QStringLiteral("lobby"), SessionTypeLobby},
    };
    for (const auto& entry : types)
        if (text == entry.first)
            return entry.second;
    return SessionTypeUnkown;
}

// Works like typeFromNode, with exact, case-sensitive texts. Without a match the result is
// SessionOSUnknown, not the field's initial SessionOSWindows.
Session::SessionOS Session::osFromNode(const QJsonObject& node)
{
    const QString text = node.value(QLatin1String(Key::DeviceOs)).toString();
    static const QList<QPair<QString, SessionOS>> systems = {
        {QStringLiteral("windows"), SessionOSWindows},
        {QStringLiteral("osx"), SessionOSosX},
        {QStringLiteral("ios"), SessionOSiOS},
        {QStringLiteral("android"), SessionOSAndroid},
        {QStringLiteral("linux"), SessionOSLinux},
    };
    for (const auto& entry : systems)
        if (text == entry.first)
            return entry.second;
    return SessionOSUnknown;
}

bool Session::isScreenCasting() const
{
    return m_type == SessionTypeAirplay || m_type == SessionTypeMiracast || m_type == SessionTypeGoogleCast;
}

// Whiteboard, local and unknown sessions are neither this nor screen casting, so a false answer
// from one of the two tests does not imply the other.
bool Session::isWebRtcClient() const
{
    return m_type == SessionTypeDesktop || m_type == SessionTypeWebApp || m_type == SessionTypeMobile
        || m_type == SessionTypeLobby;
}

// Also starts the connecting time-out, through statusChanged. The move is accepted only from
// SessionIdle; in another state setStatus refuses it or finds nothing to change.
void Session::init()
{
    setStatus(SessionInitialized);
}

bool Session::screenEnabled() const
{
    return !m_mutedScreen;
}

void Session::setScreenEnabled(const bool& enabled)
{
    // The field stores "muted" and the argument means "enabled", so equality with the negated
    // argument means no change. With m_mutedScreen true, a call with true compares true to false
    // and goes on; a call with false returns here.
    if (m_mutedScreen == !enabled)
        return;
    m_mutedScreen = !enabled;
    m_node.insert(QLatin1String(Key::MutedScreen), m_mutedScreen);
    Q_EMIT screenEnabledChanged();
}

void Session::setSplitView(const bool& splitView)
{
    if (m_splitView != splitView) {
        m_splitView = splitView;
        m_node.insert(QLatin1String(Key::Presentation), splitView);
        Q_EMIT splitViewChanged();
    }
    // Outside the change check on purpose of the result: even a repeated setSplitView(false) drops
    // the statistics of a session that is not presenting, while one that is still the active
    // display keeps them.
    if (!m_activeDisplay && !m_splitView)
        clearStatistics();
}

bool Session::outputEnabled() const
{
    return !m_outputMuted;
}

// Output state stays on the receiver: unlike the screen and microphone flags, it is not written to
// the node. The same holds for the volume and the camera flag.
void Session::setOutputEnabled(const bool& enabled)
{
    if (m_outputMuted == !enabled)
        return;
    m_outputMuted = !enabled;
    Q_EMIT outputEnabledChanged();
}

float Session::outputVolume() const
{
    return m_outputVolume;
}

void Session::setOutputVolume(const float& volume)
{
    if (m_outputVolume == volume)
        return;
    m_outputVolume = volume;
    Q_EMIT outputVolumeChanged();
}

void Session::setCamEnabled(const bool& enabled)
{
    if (m_camMuted == !enabled)
        return;
    m_camMuted = !enabled;
    Q_EMIT camEnabledChanged();
}

bool Session::inputEnabled() const
{
    return !m_mutedMic;
}

void Session::setInputEnabled(const bool& enabled)
{
    if (m_mutedMic == !enabled)
        return;
    m_mutedMic = !enabled;
    m_node.insert(QLatin1String(Key::MutedMic), m_mutedMic);
    Q_EMIT inputEnabledChanged();
}

// Turns the session into the presenter. The viewing flag is cleared first, in field and node,
// since a presenter does not watch another one; this bypasses setViewingPresenter, so
// wantViewPresenter is not called. mutePlayer is virtual and does nothing in this class.
void Session::makingPresenter()
{
    m_viewingActiveDisplay = false;
    m_node.insert(QLatin1String(Key::ViewingActiveDisplay), false);
    mutePlayer(false);
    setActiveDisplay(true);
}

// Mutes before giving up the display. setActiveDisplay(false) also clears the statistics.
void Session::stopPresenter()
{
    mutePlayer(true);
    setActiveDisplay(false);
}

void Session::startPresenter() {}

void Session::enableTrack(const QString&, const bool&) {}

void Session::enableScreenTrack(const bool&) {}

void Session::enableCameraTrack(const bool&) {}

void Session::enableAudioTrack(const bool&) {}

void Session::wantViewPresenter(const bool&) {}

void Session::mutePlayer(const bool&) {}

QJsonObject Session::jsonNode() const
{
    return m_node;
}

// Passes through SessionDisconnecting because most states may not move straight to
// SessionDisconnected. Render items are detached between the two signals, so listeners to the
// second one find the sources already released. On a session that is already disconnected the
// first move is refused with a warning and the last has no effect.
void Session::close()
{
    setStatus(SessionDisconnecting);
    removeRenderItems();
    setStatus(SessionDisconnected);
}

QObject* Session::getSource(const QString& label)
{
    if (m_sources.isEmpty()) {
        qWarning() << Q_FUNC_INFO << "No Sources in session.";
        return nullptr;
    }
    // constFind leaves the map as it is, whereas operator[] would add a null entry for an unknown
    // label.
    const auto it = m_sources.constFind(label);
    if (it == m_sources.constEnd()) {
        qWarning() << Q_FUNC_INFO << "No find the source" << label << "in session.";
        return nullptr;
    }
    return it.value();
}

void Session::setSurfaceItem(QObject* surfaceItem)
{
    if (m_surfaceItem == surfaceItem)
        return;
    m_surfaceItem = surfaceItem;
    // values() returns a separate list, so the loop is not upset if the map changes during a call.
    // Only sources present now get the item; one added later is not reached from here.
    const auto sources = m_sources.values();
    for (mediaflux::QTVideoSource* source : sources)
        if (source)
            source->setRenderItem(surfaceItem);
    Q_EMIT surfaceItemChanged();
}

QObject* Session::getSurfaceItem()
{
    return m_surfaceItem.data();
}

// Detaches the sources only. The item remembered in m_surfaceItem stays, and getSurfaceItem still
// returns it while it exists.
void Session::removeRenderItems()
{
    const auto sources = m_sources.values();
    for (mediaflux::QTVideoSource* source : sources)
        if (source)
            source->removeRenderItem();
}

void* Session::currentRenderItem()
{
    return m_currentRenderItem;
}

void Session::setCurrentRenderItem(void* renderItem)
{
    m_currentRenderItem = renderItem;
}

void Session::notifyShapeAdded(const ShapeModel*, double, double) {}

void Session::whiteboardAddShape(ShapeModel* shape)
{
    if (!shape)
        return;
    m_whiteBoardManager.addShape(shape);
}

void Session::whiteboardClear()
{
    qDebug() << Q_FUNC_INFO << "Clearing the whiteboard of" << m_uid;
    m_whiteBoardManager.clear();
}

// The table of permitted status changes. A move to the same state is not listed, because setStatus
// returns before asking.
bool Session::isAllowedMove(SessionStatus from, SessionStatus to)
{
    switch (from) {
    case SessionIdle:
        return to == SessionInitialized || to == SessionConnecting || to == SessionConnected
            || to == SessionDisconnecting;
    case SessionDisconnected:
        // A disconnected session must become idle before it can be used again: SessionDisconnected
        // to SessionIdle to SessionInitialized is accepted, the direct step is not.
        return to == SessionIdle;
    case SessionConnecting:
        return to == SessionConnected || to == SessionDisconnecting || to == SessionFailed || to == SessionClosed;
    case SessionConnected:
        return to == SessionDisconnecting || to == SessionFailed || to == SessionClosed;
    case SessionDisconnecting:
        return to == SessionDisconnected || to == SessionIdle;
    case SessionInitialized:
        return to == SessionIdle || to == SessionConnecting || to == SessionConnected || to == SessionDisconnecting
            || to == SessionFailed;
    // Neither state can return to connecting or connected; the only way on is through
    // disconnecting or disconnected.
    case SessionFailed:
    case SessionClosed:
        return to == SessionDisconnecting || to == SessionDisconnected;
    }
    return false;
}

// Applies a status change if the table allows it. A refused move is only logged and nothing is
// returned, so a caller that depends on the change has to read status() afterwards.
void Session::setStatus(const SessionStatus& status)
{
    qDebug() << Q_FUNC_INFO << statusText(status);
    if (status == m_status)
        return;
    if (!isAllowedMove(m_status, status)) {
        qWarning() << Q_FUNC_INFO << this
                   << qPrintable(QStringLiteral("Changing from \"%1\" to \"%2\" is not allow")
                                     .arg(statusText(m_status), statusText(status)));
        return;
    }
    // Stored before the signal, because onStatusChanged and other listeners read the status from
    // the session rather than from an argument.
    m_status = status;
    // Replaces a value that a subclass put there with setNodeConnectionStatus. Such a subclass has
    // to set its own again after each accepted change.
    m_node.insert(QLatin1String(Key::ConnectionStatus), kNodeConnectionStatus);
    Q_EMIT statusChanged();
}

void Session::setNodeConnectionStatus(int value)
{
    m_node.insert(QLatin1String(Key::ConnectionStatus), value);
}

void Session::setScreenLabel(const QString& label)
{
    if (m_screenLabel == label)
        return;
    m_screenLabel = label;
    m_node.insert(QLatin1String(Key::ScreenLabel), label);
    Q_EMIT screenLabelChanged();
}

void Session::setUid(const QString& uid)
{
    if (m_uid == uid)
        return;
    m_uid = uid;
    m_node.insert(QLatin1String(Key::Uid), uid);
    Q_EMIT uidChanged();
}

void Session::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    m_node.insert(QLatin1String(Key::Name), name);
    Q_EMIT nameChanged();
}

// Width and height are compared as a pair, so a change in either rewrites both keys and raises a
// single signal.
void Session::setSize(const QSize& size)
{
    if (m_size == size)
        return;
    m_size = size;
    m_node.insert(QLatin1String(Key::Width), size.width());
    m_node.insert(QLatin1String(Key::Height), size.height());
    Q_EMIT sizeChanged();
}

void Session::setRotation(int rotation)
{
    if (m_rotation == rotation)
        return;
    m_rotation = rotation;
    m_node.insert(QLatin1String(Key::Rotate), rotation);
    Q_EMIT rotationChanged();
}

void Session::setTeacherStatus(int teacherStatus)
{
    if (m_teacherStatus == teacherStatus)
        return;
    // The enum has a fixed underlying type, so converting any int is well defined; a number
    // without an enumerator is stored as given.
    m_teacherStatus = TeacherStatus(teacherStatus);
    m_node.insert(QLatin1String(Key::Teacher), teacherStatus);
    Q_EMIT teacherStatusChanged();
}

void Session::setTouchbackControl(bool touchbackControl)
{
    if (m_touchbackControl == touchbackControl)
        return;
    m_touchbackControl = touchbackControl;
    m_node.insert(QLatin1String(Key::TouchbackControl), touchbackControl);
    Q_EMIT touchbackControlChanged();
}

// Rendering state belongs to the receiver and is not put in the node. The statistics texts below
// are kept out of it too.
void Session::setSurfaceRendering(bool surfaceRendering)
{
    if (m_surfaceRendering == surfaceRendering)
        return;
    m_surfaceRendering = surfaceRendering;
    Q_EMIT surfaceRenderingChanged();
}

void Session::setScreenStats(const QString& stats)
{
    if (m_screenStats == stats)
        return;
    m_screenStats = stats;
    Q_EMIT screenStatsChanged();
}

void Session::setAudioloopbackStats(const QString& stats)
{
    if (m_audioloopbackStats == stats)
        return;
    m_audioloopbackStats = stats;
    Q_EMIT audioloopbackStatsChanged();
}

void Session::setSelected(bool selected)
{
    m_selected = selected;
}

void Session::setColor(const QString& color)
{
    m_color = color;
}

void Session::setMaximized(bool maximized)
{
    m_maximized = maximized;
}

// There is no change check and no signal: each call rewrites the key, and each call with false
// clears the statistics.
void Session::setActiveDisplay(bool activeDisplay)
{
    m_activeDisplay = activeDisplay;
    m_node.insert(QLatin1String(Key::ActiveDisplay), activeDisplay);
    if (!m_activeDisplay)
        clearStatistics();
}

void Session::setViewingActiveDisplay(bool viewing)
{
    m_viewingActiveDisplay = viewing;
    m_node.insert(QLatin1String(Key::ViewingActiveDisplay), viewing);
}

// The form to use when a subclass must act on the change: it calls wantViewPresenter and then
// records the flag. setViewingActiveDisplay only records it.
void Session::setViewingPresenter(const bool& view)
{
    if (view == m_viewingActiveDisplay)
        return;
    // Runs while m_viewingActiveDisplay still has the old value, so an override must rely on its
    // argument.
    wantViewPresenter(view);
    setViewingActiveDisplay(view);
}

// Shared by the three track labels. label refers to the session's own field and changed is the
// matching signal, so the two must be passed as a pair.
void Session::updateLabel(const QJsonObject& node, const char* key, QString& label, void (Session::*changed)())
{
    const QString name = QString::fromLatin1(key);
    // The current label is the fallback, so a missing or non-string value compares equal below and
    // changes nothing.
    const QString value = node.value(name).toString(label);
    if (value == label)
        return;
    m_node.insert(name, value);
    label = value;
    Q_EMIT(this->*changed)();
}

// Merges a partial node into the session. Each value read falls back to the current one, so an
// absent key leads to a setter that sees no change. A node holding only a width of 1280, applied
// to a 640x480 session, gives 1280x480.
void Session::updateFromNode(const QJsonObject& node)
{
    // "uid", "teacher", "deviceType", "activeDisplay" and "presentation" are
    // not taken from a client's update: a client must not rename itself into
    // another client, promote itself to teacher or presenter, or change its
    // kind. Roles change through the meeting only.
    if (node.contains(QLatin1String(Key::DeviceOs))) {
        // The client's text goes into the node even when osFromNode does not recognise it; the
        // field then becomes SessionOSUnknown. The signal follows the field, not the text.
        m_node.insert(QLatin1String(Key::DeviceOs), node.value(QLatin1String(Key::DeviceOs)).toString());
        const SessionOS os = osFromNode(node);
        if (os != m_os) {
            m_os = os;
            Q_EMIT osChanged();
        }
    }

    setName(node.value(QLatin1String(Key::Name)).toString(m_name));
    setSize(QSize(node.value(QLatin1String(Key::Width)).toInt(m_size.width()),
                  node.value(QLatin1String(Key::Height)).toInt(m_size.height())));
    setRotation(node.value(QLatin1String(Key::Rotate)).toInt(m_rotation));
    // The key means muted and the setter takes enabled, hence the negation. If the key is absent
    // while m_mutedScreen is true, the setter gets false and returns without a change. This setter
    // and the one for the microphone are virtual, so a subclass's override runs for a client's
    // update too.
    setScreenEnabled(!node.value(QLatin1String(Key::MutedScreen)).toBool(m_mutedScreen));
    setInputEnabled(!node.value(QLatin1String(Key::MutedMic)).toBool(m_mutedMic));
    setTouchbackControl(node.value(QLatin1String(Key::TouchbackControl)).toBool(m_touchbackControl));

    updateLabel(node, Key::AudioLabel, m_audioLabel, &Session::audioLabelChanged);
    updateLabel(node, Key::ScreenLabel, m_screenLabel, &Session::screenLabelChanged);
    updateLabel(node, Key::CameraLabel, m_cameraLabel, &Session::cameraLabelChanged);
}

bool Session::inputAllowed() const
{
    // The gate is asked on every call and its answer is not kept, so a change in the meeting's
    // rule takes effect at once. The first test matters because calling an empty std::function
    // throws.
    return m_inputGate && m_inputGate(this);
}

bool Session::screenShown() const
{
    return false;
}

void Session::setConnectingTimeout(int milliseconds)
{
    // If the timer is already running, QTimer starts counting again with the new interval.
    m_connectingTimer.setInterval(milliseconds);
}

void Session::clearStatistics()
{
    // Goes through the setters, so a signal is raised only for a text that was not already empty,
    // which makes repeated calls harmless.
    setScreenStats(QString());
    setAudioloopbackStats(QString());
}

// The time-out covers the initialized state alone. Any accepted move away from it, even to
// SessionConnecting, stops the timer, so a connection attempt under way is not limited by it.
void Session::onStatusChanged()
{
    if (m_status == SessionInitialized)
        m_connectingTimer.start();
    else
        m_connectingTimer.stop();
}

// close is virtual, so a subclass's own shutdown runs here. In this class the session goes from
// initialized through disconnecting to disconnected.
void Session::onConnectingTimeout()
{
    qWarning() << Q_FUNC_INFO << "Closing session";
    close();
}

} // namespace nuvel
