/*
 * Runs the receiver's meeting from creation to close and decides who gets in. Creation waits for
 * the STUN/TURN answer, then starts the signaling, whose reply brings the id and leads to a PIN,
 * the casting services and the idle status. Signaling clients and casting senders arrive by
 * different slots but end up as sessions in one model; when they leave, split view, presenter role
 * and hardware slot are given up before the model closes them. Closing finishes later, when the
 * signaling reports the end, and a restart creates the next meeting only then. The status steers
 * all of this: it decides whether joins are admitted, services start and the idle reset timer
 * runs.
 */
#include "meeting/lifecycle/meeting.h"

#include "analytics/analyticsmanager.h"
#include "app/core/appconfigurationmanager.h"
#include "app/core/appenvironment.h"
#include "app/core/settingsmanager.h"
#include "app/system/bonjourservicechecker.h"
#include "app/system/systemmanager.h"
#include "casting/airplay/airplay.h"
#include "casting/googlecast/googlecast.h"
#include "casting/miracast/miracast.h"
#include "meeting/kinds/castingsession.h"
#include "meeting/kinds/sessionfactory.h"
#include "meeting/kinds/whiteboardsession.h"
#include "meeting/lifecycle/teachermanager.h"
#include "meeting/meetingidfactory.h"
#include "meeting/sessionsfilterproxymodel.h"
#include "meeting/sessionsmodel.h"
#include "meeting/splitviewmanager.h"
#include "rtc/qvrtc.h"
#include "services/stunturnmanager.h"
#include "signaling/meetingsignaling.h"
#include "signaling/sessionsignaling.h"
#include "signaling/signalingvocabulary.h"
#include "whiteboard/whiteboardmanager.h"

#include <QDebug>
#include <QMetaEnum>
#include <QRandomGenerator>
#include <QUuid>

namespace nuvel {

namespace {

// The two constants belong together: bounded(10000) yields 0 to 9999 and the padding fills up to
// four digits, so 42 becomes 0042. A larger range would give longer PINs, because padding does not
// cut.
constexpr int kPinRange = 10000;
constexpr int kPinDigits = 4;
// Sent to the clients as a bare number by onSessionConnected, so changing it changes what they
// read.
constexpr int kConnectionStatusConnected = 2;

// The enum has to be registered with Q_ENUM or Q_FLAG, otherwise fromType does not compile. A
// value without an enumerator gives a null pointer.
template <typename Enum> const char* enumName(Enum value)
{
    return QMetaEnum::fromType<Enum>().valueToKey(value);
}

// The program closes the meeting as it exits, and the destructor once more.
void closeIfOpen(Session* session)
{
    // A session that is still on its way down counts as closed too, so the second pass does not
    // interrupt a close in progress.
    if (session->status() != Session::SessionDisconnecting && session->status() != Session::SessionDisconnected)
        session->close();
}

} // namespace

namespace {
Meeting* s_instance = nullptr; // GUI thread only
}

// The pointer is set only after the constructor has returned, so nothing called during
// construction may ask for the instance: it would build a second meeting. After the destructor has
// cleared the pointer, the next call creates a new one.
Meeting* Meeting::instance()
{
    if (!s_instance)
        s_instance = new Meeting;
    return s_instance;
}

// Members are initialised in the order the header declares them, whatever the order written here.
// The media manager and the split view manager receive m_sessions, so it has to be declared before
// both.
Meeting::Meeting(QObject* parent)
    : QObject(parent)
    , m_meetingSignaling(new MeetingSignaling)
    , m_sessionSignaling(new SessionSignaling)
    , m_airplay(new airplay::Airplay)
    , m_googleCast(new googlecast::GoogleCast)
    , m_sessionFactory(&SessionFactory::instance())
    , m_sessions(new SessionsModel)
    , m_sessionsFiltered(new SessionsFilterProxyModel)
    , m_mediaManager(new media::MediaManager(m_sessions))
    , m_airplayServiceName(SettingsManager::instance()->name())
    , m_splitView(new splitview::SplitViewManager(m_sessions))
    , m_teacherManager(new teacher::TeacherManager)
    , m_stunTurn(new stunturn::StunTurnManager)
    , m_hwAccSlots(AppEnvironment::instance()->hwAccSlots())
    , m_bonjourChecker(new BonjourServiceChecker)
    , m_lobbySize(AppConfigurationManager::instance()->lobbyUserLimit())
{
    // All three casting facades start with hardware decoding if a slot is free. Later changes in
    // the slots are passed on to AirPlay only, by takeSurfaceHwAccSlotIfPossible and
    // restoreSurfaceHwAccSlot.
    m_googleCast->setHardwareDecoding(m_hwAccSlots.free() != 0);
    m_sessionFactory->setGoogleCast(m_googleCast.get());
    m_airplay->setHardwareDecoding(m_hwAccSlots.free() != 0);
    m_sessionFactory->setAirplay(m_airplay.get());
    // Owned through a plain pointer without a parent. The destructor deletes it and sets it to
    // null before it calls closeMeeting, which is why the code that uses it later checks for null.
    m_miracast = new miracast::MiraCast();
    m_miracast->setHardwareDecoding(m_hwAccSlots.free() != 0);
    m_sessionFactory->setMiracast(m_miracast);
    auto* whiteboard = new WhiteboardSession(this);
    // The whiteboard is not handled as one of the participants: onSessionInitialized and
    // closeMeeting fetch it separately from the model.
    m_sessions->setWhiteboardSession(whiteboard);
    connect(whiteboard, &Session::shapeCreated, this, &Meeting::onWhiteboardDrawn);
    m_sessionFactory->setMediaList(m_mediaManager.get());

    m_sessions->setParent(this);
    m_sessionsFiltered->setSourceModel(m_sessions);
    // Without a set-up environment there is no media folder to work in.
    const QDir mediaFolder = AppEnvironment::instance()->mediaFolder();
    if (mediaFolder.isAbsolute())
        m_mediaManager->setPath(mediaFolder.absolutePath());
    m_mediaManager->setSourceName(SettingsManager::instance()->name());

    MeetingSignaling* meeting = m_meetingSignaling.get();
    SessionSignaling* session = m_sessionSignaling.get();
    connect(meeting, &SignalingInterface::meetingCreated, this, &Meeting::onMeetingCreated);
    connect(meeting, &MeetingSignaling::meetingTerminated, this, &Meeting::onMeetingTerminated);
    connect(meeting, &MeetingSignaling::meetingFailed, this, &Meeting::onMeetingFailed);
    // Links this signal to the signaling as well as to the views, so emitting it has an effect
    // beyond the display. Both removeSession and onSessionDisconnected emit it, so a receiver has
    // to cope with the same uid twice.
    connect(this, &Meeting::sessionRemoved, meeting, &MeetingSignaling::sessionRemovedFromMeeting);
    connect(session, &SessionSignaling::userConnected, this, &Meeting::onUserConnected);
    connect(session, &SessionSignaling::localUserConnected, this, &Meeting::onLocalUserConnected);
    connect(session, &SessionSignaling::userDisconnected, this, &Meeting::onUserDisconnected);
    connect(session, &SessionSignaling::userDisconnectReceived, this, &Meeting::onUserDisconnectReceived);
    connect(session, &SessionSignaling::socketDisconnected, this, &Meeting::onLocalSocketDisconnected);
    connect(session, &SessionSignaling::lobbyUserConnected, this, &Meeting::onLobbyUserConnected);
    connect(session, &SessionSignaling::lobbyUserExited, this, &Meeting::onLobbyUserDisconnected);
    connect(session, &SessionSignaling::lobbyUserDropped, this, &Meeting::onLobbyUserDisconnected);
    connect(session, &SessionSignaling::getCapabilitiesRequest, this, &Meeting::onGetCapabilities);
    connect(session, &SessionSignaling::clientInfo, this, &Meeting::onClientInfoReceived);

    connect(m_sessions, &SessionsModel::sessionConnected, this, &Meeting::onSessionConnected);
    connect(m_sessions, &SessionsModel::sessionDisconnected, this, &Meeting::onSessionDisconnected);
    connect(m_sessions, &SessionsModel::sessionFailed, this, &Meeting::onSessionFailed);
    connect(m_sessions, &SessionsModel::sessionClosed, this, &Meeting::onSessionClosed);
    connect(m_sessions, &SessionsModel::sessionInitialized, this, &Meeting::onSessionInitialized);
    connect(m_sessions, &SessionsModel::countChanged, this, &Meeting::onSessionCountChanged);
    connect(m_sessions, &SessionsModel::surfaceRenderingChanged, this, &Meeting::onSurfaceRenderingChanged);
    // The facade reports from its service thread.
    airplay::Airplay* airplay = m_airplay.get();
    connect(airplay, &airplay::Airplay::clientConnected, this, &Meeting::onAirplayConnected);
    // The context object matters: with it, Qt queues the call to the meeting's thread when the
    // signal comes from another one, so the session list is touched without a lock. Without it the
    // lambda would run on the emitting thread.
    connect(airplay, &airplay::Airplay::clientDisconnected, this,
            [this](const QString& uid) { onCastDisconnected(uid, "airplay"); });
    connect(airplay, &airplay::Airplay::serviceStateChanged, this, &Meeting::onAirplayServiceStateChanged);
    googlecast::GoogleCast* googleCast = m_googleCast.get();
    connect(googleCast, &googlecast::GoogleCast::clientConnected, this, &Meeting::onGoogleCastConnected);
    connect(googleCast, &googlecast::GoogleCast::clientDisconnected, this,
            [this](const QString& uid) { onCastDisconnected(uid, "googleCast"); });
    connect(googleCast, &googlecast::GoogleCast::statusChanged, this, &Meeting::onGoogleCastServiceStatusChanged);
    connect(m_miracast, &miracast::MiraCast::clientConnected, this, &Meeting::onMiraCastConnected);
    connect(m_miracast, &miracast::MiraCast::clientDisconnected, this,
            [this](const QString& uid) { onCastDisconnected(uid, "miracast"); });
    connect(m_miracast, &miracast::MiraCast::serviceStarted, this, &Meeting::onMiraCastServiceStarted);
    connect(m_miracast, &miracast::MiraCast::serviceNotStarted, this, &Meeting::onMiraCastServiceNotStarted);
    connect(m_miracast, &miracast::MiraCast::serviceStopped, this, &Meeting::onMiraCastServiceStopped);
    connectPresenterSignals();
    connectMediaSignals();

    m_teacherManager->setSessionsModel(m_sessions);
    m_teacherManager->setMeetingSignaling(meeting);

    // The checker reports from its query thread.
    connect(m_bonjourChecker.get(), &BonjourServiceChecker::statusChanged, this, &Meeting::onBonjourStatusChanged,
            Qt::QueuedConnection);

    m_system = SystemManager::instance();
    connect(m_system, &SystemManager::wifiAvailableChanged, this, &Meeting::onWifiAvailableChanged);

    // Single shot, so one idle period asks once for a new meeting. After that only
    // startResetTimerIfIdle starts the countdown again.
    m_resetTimer.setInterval(kResetTimeoutMs);
    m_resetTimer.setSingleShot(true);
    connect(&m_resetTimer, &QTimer::timeout, this, &Meeting::onResetMeetingTimeout);
}

Meeting::~Meeting()
{
    // The instance pointer is cleared only if it points here, so destroying a separately built
    // meeting leaves the shared one reachable.
    if (s_instance == this)
        s_instance = nullptr;
    m_resetTimer.stop();
    m_airplay->disconnect(this);
    m_miracast->disconnect(this);
    // The factory lets go of the facade before the delete, so it is not left with a dangling
    // pointer.
    m_sessionFactory->setMiracast(nullptr);
    delete m_miracast;
    m_miracast = nullptr;
    m_googleCast->disconnect(this);
    m_stunTurn->disconnect(this);
    // Runs while the members are still alive, since they are destroyed only after this body. The
    // second argument also closes the local and whiteboard sessions, which an ordinary close keeps
    // for the next meeting.
    closeMeeting(false, true);
    // The factory outlives the meeting and its facades.
    m_sessionFactory->setAirplay(nullptr);
    m_sessionFactory->setGoogleCast(nullptr);
    m_sessionFactory->setMediaList(nullptr);
}

// ---- properties ----

void Meeting::setVolume(float volume)
{
    // The comparison is relative. 0.5 and 0.500001 count as equal, because the difference times
    // 100000 is about 0.1 and that is below 0.5. Against 0 only 0 itself is equal, so a change to
    // silence gets through however low the volume was.
    if (qFuzzyCompare(volume, m_volume))
        return;
    m_volume = volume;
    if (Session* local = m_sessions->localSession())
        local->setOutputVolume(volume);
    Q_EMIT volumeChanged();
}

void Meeting::setSpeakersEnabled(bool enabled)
{
    if (enabled == m_speakersEnabled)
        return;
    m_speakersEnabled = enabled;
    if (Session* local = m_sessions->localSession())
        local->setOutputEnabled(enabled);
    Q_EMIT speakersEnabledChanged();
}

bool Meeting::isLocalMeeting() const
{
    return m_meetingSignaling->localConnection();
}

bool Meeting::isForcedLocalMeeting() const
{
    // True when the meeting is local although the setting does not ask for it: either the network
    // was missing at creation or onMeetingFailed fell back to a local one. The setting is read at
    // the time of the call, so changing it during a meeting changes the answer.
    return isLocalMeeting() && !SettingsManager::instance()->localmeeting();
}

void Meeting::setRemoveNativeCastEnabled(bool enabled)
{
    // Enabling it in a lobby or moderator meeting leaves it off. onMeetingCreated sets the value
    // anew for each meeting, so a choice made here does not carry over.
    m_removeNativeCastEnabled = enabled && m_type == MeetingNormal;
}

void Meeting::setAirplayServiceName(const QString& name)
{
    if (name == m_airplayServiceName)
        return;
    m_airplayServiceName = name;
    // Only a running service is renamed in place. In any other state the name is just stored, and
    // startAirplay uses it the next time.
    if (m_airplay->state() == airplay::Started)
        m_airplay->setDeviceName(name);
    Q_EMIT airplayServiceNameChanged();
}

void Meeting::setGoogleCastServiceName(const QString& name)
{
    if (name == m_googleCastServiceName)
        return;
    // A running service is not told; the name is used when startGoogleCast runs next. The Miracast
    // name below works the same way.
    m_googleCastServiceName = name;
    Q_EMIT googleCastServiceNameChanged();
}

void Meeting::setMiracastServiceName(const QString& name)
{
    if (name == m_miracastServiceName)
        return;
    m_miracastServiceName = name;
    Q_EMIT miracastServiceNameChanged();
}

void Meeting::setGoogleCastServiceReady(bool ready)
{
    if (ready == m_googleCastServiceReady)
        return;
    m_googleCastServiceReady = ready;
    Q_EMIT googleCastServiceReadyChanged();
}

// ---- lifecycle ----

void Meeting::restart()
{
    m_resetTimer.stop();
    m_splitView->disable();
    if (m_status == MeetingSplitView)
        setStatus(MeetingIdle);
    // Only a meeting that has fully ended can be created directly. From any other status the old
    // one is closed first with the restart mark set, and onMeetingTerminated creates the new one.
    if (m_status == MeetingClosed)
        createMeeting();
    else
        closeMeeting(true, false);
}

void Meeting::close(bool restart)
{
    // Has to come before closeMeeting, which removes the sessions: afterwards the row count would
    // no longer tell whether anyone had been connected.
    AnalyticsManager::instance()->stopMeetingTracking(m_sessions->rowCount() != 0);
    m_resetTimer.stop();
    m_splitView->disable();
    // Going to idle can start the reset timer again when nobody is connected. closeMeeting stops
    // it once more by moving on to MeetingClosing.
    if (m_status == MeetingSplitView)
        setStatus(MeetingIdle);
    closeMeeting(restart, false);
}

void Meeting::createMeeting()
{
    m_closedEmitted = false;
    setStatus(MeetingCreating);
    // Connected before the request, so an answer given within the call is not missed. The slot
    // disconnects again at once, so one creation handles one answer and a later one does not set
    // up the signaling a second time.
    connect(m_stunTurn.get(), &stunturn::StunTurnManager::stunTurnServerReady, this, &Meeting::onStunTurnServerReady);
    m_stunTurn->requestIfExpired();
}

// The success flag is not looked at: the meeting goes on with whatever servers came, so a failed
// request does not prevent its creation.
void Meeting::onStunTurnServerReady(qvrtc::IceServers servers, bool withSuccess)
{
    Q_UNUSED(withSuccess)
    m_stunTurn->disconnect(this);
    qvrtc::QVRtc::instance()->setIceServers(servers);
    // Cleared before shouldCreateLocalMeeting reads it below, so a fallback in the previous
    // meeting does not force this one to be local too.
    m_forceLocalMeeting = false;
    m_invitationPending = false;
    m_lobbySize = AppConfigurationManager::instance()->lobbyUserLimit();
    m_sessionSignaling->applyCloudConnectionSetting();
    m_bonjourChecker->check();

    const SettingsManager* settings = SettingsManager::instance();
    // Lobby wins when both modes are switched on. The type has to be settled before the sorting
    // and initSignaling below, which depend on it.
    if (settings->lobbyMode())
        setType(MeetingLobby);
    else if (settings->moderatorMode())
        setType(MeetingModerator);
    else
        setType(MeetingNormal);

    const bool sortByName = m_type == MeetingLobby;
    m_sessionsFiltered->setSortByName(sortByName);
    m_splitView->setSortByName(sortByName);

    m_meetingSignaling->initSignaling(shouldCreateLocalMeeting(), m_type == MeetingLobby);
}

bool Meeting::shouldCreateLocalMeeting() const
{
    const bool localSetting = SettingsManager::instance()->localmeeting();
    const bool online = m_system->online();
    const bool internet = m_system->internet();
    // One reason is enough: a receiver that is online but has no internet gets a local meeting
    // even with the setting off. onMeetingFailed uses the same answer to tell whether a remote
    // meeting was being attempted.
    const bool result = m_forceLocalMeeting || localSetting || !online || !internet;
    qDebug() << Q_FUNC_INFO << "Local meeting force = " << m_forceLocalMeeting
             << "Local meeting setting = " << localSetting << "is Online = " << online << "Internet = " << internet;
    qDebug() << Q_FUNC_INFO << "Result = " << result;
    return result;
}

void Meeting::setType(MeetingType type)
{
    if (type == m_type)
        return;
    m_type = type;
    qDebug() << Q_FUNC_INFO << enumName(type);
    Q_EMIT typeChanged();
}

// Takes over the new meeting's identity and then starts the services. Id, PIN and service names
// have to be in place before updateServices, which starts casting under those names. An empty
// meeting name means that the signaling gave no id and one is generated here.
void Meeting::onMeetingCreated(QString meeting, QString meetingUuid, QString mucJid, QString branding, int lobbySize)
{
    Q_UNUSED(mucJid)
    Q_UNUSED(branding)
    qDebug() << Q_FUNC_INFO << meeting << "meeting uuid:" << meetingUuid << " online: " << m_system->online()
             << " internet: " << m_system->internet();
    m_lobbySize = lobbySize;
    AnalyticsManager::instance()->stopMeetingTracking(m_sessions->rowCount() != 0);
    // The local session survives from one meeting to the next, so it is given the receiver's
    // current address each time.
    if (Session* own = m_sessions->localSession())
        own->setUid(m_meetingSignaling->receiverAddress());
    m_removeNativeCastEnabled = m_type == MeetingNormal;

    m_meetingUuid = meetingUuid;
    QString identifier = meeting;
    const QString routed = MeetingIDFactory::generate();
    if (identifier.isEmpty()) {
        identifier = routed;
        // With no id from either source the meeting ends as failed here, before any service has
        // been started or a PIN drawn.
        if (identifier.isEmpty()) {
            m_meetingUuid.clear();
            setStatus(MeetingFailed);
            Q_EMIT meetingFailed(QStringLiteral("current Ip is none, can't create meeting"));
            return;
        }
        // A meeting with a generated id also gets its own uuid, 32 hex digits without braces or
        // hyphens, in place of the one passed in.
        m_meetingUuid = QUuid::createUuid().toString(QUuid::Id128);
    }
    m_system->updateIpList(false);

    if (identifier != m_id) {
        m_id = identifier;
        Q_EMIT idChanged();
    }
    // Also when unchanged: the messenger forgets the identifier whenever it stops.
    m_sessionSignaling->setMeetingId(m_id);
    if (MeetingIDFactory::hostAddress != m_hostAddress) {
        m_hostAddress = MeetingIDFactory::hostAddress;
        Q_EMIT hostAddressChanged();
    }
    // System randomness: the PIN guards the meeting.
    const QString newPin = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(kPinRange), kPinDigits, 10,
                                                    QLatin1Char('0'));
    if (newPin != m_pin) {
        m_pin = newPin;
        Q_EMIT pinChanged();
    }
    const QString appName = AppConfigurationManager::instance()->appName();
    setGoogleCastServiceName(appName + QLatin1Char('-') + m_id);
    setMiracastServiceName(appName + QLatin1Char('-') + m_id);

    // Stays set if updateServices finds Bonjour not running, so that onBonjourStatusChanged can
    // finish the start later.
    m_servicesPending = true;
    updateServices();
    // If sessions of the previous meeting are still leaving, the status stays at creating and
    // admitSession turns newcomers away. onSessionDisconnected moves it to idle when the last one
    // has gone.
    if (m_sessions->rowCount() == 0)
        setStatus(MeetingIdle);
    Q_EMIT presenceChanged(m_sessions->rowCount());
}

// There are three outcomes. An idle remote meeting that lost its connection is replaced or closed
// with an error, a remote meeting that fails during creation is tried again as a local one, and
// anything else stops the services and ends as failed. Further reports in the failed status are
// ignored.
void Meeting::onMeetingFailed(QString message, bool doFallback)
{
    if (m_status == MeetingFailed)
        return;
    // The message text itself is the test, so it has to match the sender's wording to the letter,
    // full stop included.
    if (m_status == MeetingIdle && !isLocalMeeting() && message == QLatin1String("Signaling disconnected.")) {
        qWarning() << Q_FUNC_INFO << "XMPP meeting lost.";
        AnalyticsManager::instance()->stopMeetingTracking(m_sessions->rowCount() != 0);
        if (m_sessions->rowCount() == 0) {
            qDebug() << Q_FUNC_INFO << "Try to generate in a new network route.";
            Q_EMIT resetMeetingRequest();
        } else {
            qDebug() << Q_FUNC_INFO << "Force to show error screen.";
            close(true);
            // Set after close, which itself sets MeetingClosing and would hide the error. The
            // restart asked for above is still carried out when onMeetingTerminated arrives.
            setStatus(MeetingFailed);
        }
        return;
    }
    // The fallback happens once per creation: it sets m_forceLocalMeeting, which makes
    // shouldCreateLocalMeeting true, so a failure of the local attempt skips this block. A lobby
    // is not replaced by a local meeting.
    if (!shouldCreateLocalMeeting() && m_type != MeetingLobby && doFallback) {
        qWarning() << Q_FUNC_INFO << "Error creating remote XMPP meeting.";
        qDebug() << Q_FUNC_INFO << "Try to create local meeting";
        if (m_status == MeetingCreating) {
            m_forceLocalMeeting = true;
            m_meetingSignaling->initSignaling(true, false);
            return;
        }
    }
    qDebug() << Q_FUNC_INFO << "Stopping services";
    // Both marks have to be cleared before the stops. The status slots take a set mark as a
    // request to start the service again as soon as it has stopped.
    m_airplayRestartPending.store(false);
    m_airplay->stop();
    m_castRestartPending.store(false);
    m_googleCast->stop();
    if (m_miracast && m_miracast->isStarted())
        m_miracast->stop();
    m_servicesPending = false;
    qWarning() << Q_FUNC_INFO << "Error creating local meeting.";
    qDebug() << Q_FUNC_INFO << "Notify meeting failed";
    setStatus(MeetingFailed);
    Q_EMIT meetingFailed(message);
}

// Completes what closeMeeting began. With a restart pending the next meeting is created; otherwise
// the close is announced if no session is left, or by onSessionDisconnected once the last one has
// gone.
void Meeting::onMeetingTerminated(QString meeting)
{
    qDebug() << Q_FUNC_INFO << meeting;
    setStatus(MeetingClosed);
    if (m_isRestartingMeeting) {
        m_isRestartingMeeting = false;
        Q_EMIT restartMeetingChanged();
        createMeeting();
    } else if (m_sessions->rowCount() == 0) {
        emitClosedOnce();
    }
}

void Meeting::emitClosedOnce()
{
    // closeMeeting, onMeetingTerminated and onSessionDisconnected can each be the one to find
    // everything finished, in varying order. The mark keeps the signal to one per meeting, and
    // createMeeting clears it.
    if (m_closedEmitted)
        return;
    m_closedEmitted = true;
    Q_EMIT closed();
}

void Meeting::closeMeeting(bool restart, bool closingApplication)
{
    qDebug() << Q_FUNC_INFO << "restart = " << restart << "closing application = " << closingApplication;
    // Drops a STUN/TURN answer that is still awaited; arriving late, it would go on creating the
    // meeting that is being closed here.
    m_stunTurn->disconnect(this);
    setPresenter(nullptr);
    // The list is cleared below; the receiver's player would play on from the open file.
    stopLocalPlayer();
    m_teacherManager->clearTeachers();
    // On a restart the mark is kept, so a start that is waiting for the old service to stop still
    // goes ahead.
    if (!restart)
        m_airplayRestartPending.store(false);
    m_airplay->stop();
    if (m_miracast && m_miracast->isStarted())
        m_miracast->stop();
    if (!restart)
        m_castRestartPending.store(false);
    m_googleCast->stop();
    m_servicesPending = false;
    if (restart != m_isRestartingMeeting) {
        m_isRestartingMeeting = restart;
        Q_EMIT restartMeetingChanged();
    }
    // The local session loses only its whiteboard here and stays open for the next meeting, unless
    // the application is closing.
    if (Session* own = m_sessions->localSession()) {
        own->removeWhiteboard();
        if (closingApplication)
            closeIfOpen(own);
    }
    if (Session* whiteboard = m_sessions->whiteboardSession()) {
        whiteboard->removeWhiteboard();
        whiteboard->whiteboardClear();
        if (closingApplication)
            closeIfOpen(whiteboard);
    }
    // Set before the sessions are removed: in this status admitSession refuses newcomers, and the
    // departure of the last session does not start the reset timer.
    setStatus(MeetingClosing);
    removeAllSessions();
    m_mediaManager->clean();
    m_meetingSignaling->terminateMeeting(m_id);
    // Sessions that take time to close still have their rows now. In that case the signal is left
    // to onMeetingTerminated or onSessionDisconnected.
    if (!restart && m_sessions->rowCount() == 0)
        emitClosedOnce();
}

void Meeting::setStatus(MeetingStatus status)
{
    qDebug() << Q_FUNC_INFO << enumName(status);
    if (status == m_status)
        return;
    m_status = status;
    // The countdown belongs to the two statuses in which a meeting waits for participants. Any
    // other status stops it, so a meeting that is closing or has failed does not ask for a reset.
    if (status == MeetingIdle || status == MeetingSplitView)
        startResetTimerIfIdle();
    else
        m_resetTimer.stop();
    Q_EMIT statusChanged();
}

bool Meeting::hasWhiteboardDrawings() const
{
    Session* whiteboard = m_sessions->whiteboardSession();
    return whiteboard && !whiteboard->whiteBoardManager()->isEmpty();
}

void Meeting::startResetTimerIfIdle()
{
    if (m_status != MeetingIdle && m_status != MeetingSplitView)
        return;
    // A running countdown is left alone, so repeated calls do not push the reset back. A session
    // or a drawing on the whiteboard prevents it altogether.
    if (m_sessions->rowCount() != 0 || m_resetTimer.isActive() || hasWhiteboardDrawings())
        return;
    m_resetTimer.start();
}

void Meeting::onWhiteboardDrawn()
{
    // The reset would wipe the drawing.
    m_resetTimer.stop();
}

void Meeting::onResetMeetingTimeout()
{
    qDebug() << Q_FUNC_INFO << "Idle meeting without sessions: asking for a new one";
    Q_EMIT resetMeetingRequest();
}

void Meeting::onLocalSocketDisconnected()
{
    // Records whether anyone was connected at the moment the socket went; a later change in the
    // count does not alter it.
    m_pendingRestart = m_sessions->rowCount() > 0;
}

void Meeting::updatePresence(const QString& versionTag, const QString& status, const QString& platform)
{
    m_meetingSignaling->updatePresence(versionTag, status, platform, m_sessions->rowCount());
}

int Meeting::sessionsCount() const
{
    return m_sessions->rowCount();
}

// ---- local advertisement ----

void Meeting::updateServices()
{
    // Nothing is advertised for a lobby or for a meeting that is ending, and clearing the mark
    // keeps a later Bonjour report from starting it after all. MeetingCreating is let through on
    // purpose, because onMeetingCreated calls this before it goes idle.
    if (m_type == MeetingLobby || m_status == MeetingClosing || m_status == MeetingClosed
        || m_status == MeetingFailed) {
        m_servicesPending = false;
        return;
    }
    if (m_bonjourChecker->status() == BonjourServiceChecker::SERVICE_STATUS_RUNNING) {
        m_servicesPending = false;
        Q_EMIT m_sessionSignaling->publishMarquelService();
        startAirplay();
        startGoogleCast();
    } else {
        qWarning() << Q_FUNC_INFO << "Bonjour service is not running";
        // Bonjour is down, so a pending restart is given up as well. m_servicesPending is left as
        // it is: if it was set, the whole step is repeated once the checker reports the service
        // running.
        m_airplayRestartPending.store(false);
        m_airplay->stop();
        m_castRestartPending.store(false);
        m_googleCast->stop();
    }
    // Reached whichever way the Bonjour check went; startMiracast has its own conditions.
    startMiracast();
}

void Meeting::onBonjourStatusChanged()
{
    // The check started at creation usually ends after the local meeting exists.
    if (m_servicesPending && m_bonjourChecker->status() == BonjourServiceChecker::SERVICE_STATUS_RUNNING)
        updateServices();
}

// ---- screen-casting services ----

void Meeting::startAirplay()
{
    if (!SettingsManager::instance()->airplay())
        return;
    // Addresses ending in ".1" are taken for gateways and virtual bridges.
    QString address;
    for (const QString& candidate : m_system->ipList()) {
        // The dot is part of the test, so an address ending in .11 or .21 is accepted. The first
        // match in the list's order is used.
        if (!candidate.endsWith(QLatin1String(".1"))) {
            address = candidate;
            break;
        }
    }
    if (address.isEmpty()) {
        qWarning() << Q_FUNC_INFO << "Ip list is empty";
        return;
    }
    qDebug() << Q_FUNC_INFO << "Trying to start airiplay with Ip" << address << "and name" << m_airplayServiceName;
    // Set before the start because the state report can follow at any time. Started clears it;
    // Stopped with the mark still set means that the old service had to end first, and
    // startAirplay runs again.
    m_airplayRestartPending.store(true);
    m_airplay->start(m_airplayServiceName, address, false);
}

void Meeting::onAirplayServiceStateChanged(airplay::ServiceState state)
{
    qDebug() << Q_FUNC_INFO << "Received" << state;
    switch (state) {
    // The exchange below reads and clears the mark in one step, so one stop leads to at most one
    // new start. startAirplay sets it again for its own attempt.
    case airplay::Stopped:
        // A start that found the service still running is completed after its stop.
        if (m_airplayRestartPending.exchange(false))
            startAirplay();
        break;
    case airplay::Started:
        m_airplayRestartPending.store(false);
        break;
    case airplay::Starting:
    case airplay::Stopping:
        break;
    default:
        qWarning() << Q_FUNC_INFO << "State not handled" << static_cast<int>(state);
        break;
    }
}

void Meeting::setReceiverName(const QString& name)
{
    if (name.isEmpty()) {
        qDebug() << Q_FUNC_INFO << "Trying to establish a receiverName that is empty";
        return;
    }
    m_mediaManager->setSourceName(name);
    // Of the casting services only AirPlay carries the receiver's name. Google Cast and Miracast
    // are named in onMeetingCreated after the application and the meeting id.
    setAirplayServiceName(name);
    updateServices();
}

void Meeting::onAirplayConnected(QString ip, QString deviceName)
{
    // The first argument becomes the session's uid. onCastDisconnected finds the session again
    // only if the facade reports the same value at the end.
    createForeignSession(ip, deviceName, QStringLiteral("airplay"));
}

void Meeting::startGoogleCast()
{
    if (!SettingsManager::instance()->googleCast())
        return;
    m_castRestartPending.store(true);
    m_googleCast->start(m_googleCastServiceName);
}

// The status is read here and does not come with the signal. When the call was queued, it is the
// status at this moment, so two quick changes can both be handled as the later one.
void Meeting::onGoogleCastServiceStatusChanged()
{
    const int status = m_googleCast->status();
    bool ready = true;
    switch (status) {
    case googlecast::Stopped:
        if (m_googleCast->lastStartFailed()) {
            // Starting again would fail the same way at once, for ever; and the
            // views that wait for the service stay usable without it.
            if (m_castRestartPending.exchange(false))
                qWarning() << Q_FUNC_INFO << "Google Cast service failed to start";
            ready = true;
            break;
        }
        // A start that found the service still running is completed after its stop.
        if (m_castRestartPending.exchange(false))
            startGoogleCast();
        // After an ordinary stop the service counts as unready only while Google Cast is switched
        // on and so expected back. With it off there is nothing to wait for.
        ready = !SettingsManager::instance()->googleCast();
        break;
    case googlecast::Started:
        m_castRestartPending.store(false);
        ready = true;
        break;
    case googlecast::Stopping:
    case googlecast::Starting:
    case googlecast::Paused:
        ready = false;
        break;
    default:
        qWarning() << Q_FUNC_INFO << "Status not handled" << status;
        ready = true;
        break;
    }
    setGoogleCastServiceReady(ready);
}

void Meeting::onGoogleCastConnected(QString uid, QString deviceName)
{
    createForeignSession(uid, deviceName, QStringLiteral("googleCast"));
}

void Meeting::startMiracast()
{
    // Missing Wi-Fi is not an error: onWifiAvailableChanged tries again when it appears.
    if (!SettingsManager::instance()->miracast() || !m_system->wifiAvailable() || !m_miracast)
        return;
    m_miracast->start(m_miracastServiceName);
}

void Meeting::onMiraCastConnected(QString uid, QString deviceName)
{
    createForeignSession(uid, deviceName, QStringLiteral("miracast"));
}

void Meeting::onMiraCastServiceStarted()
{
    qDebug() << Q_FUNC_INFO;
}

void Meeting::onMiraCastServiceNotStarted()
{
    qDebug() << Q_FUNC_INFO;
}

void Meeting::onMiraCastServiceStopped()
{
    qDebug() << Q_FUNC_INFO;
}

void Meeting::onWifiAvailableChanged()
{
    if (m_system->wifiAvailable() && SettingsManager::instance()->miracast())
        startMiracast();
}

// Ends the casts in the meeting except the one passed as kept. With keepPresenter the presenting
// cast stays as well. ignoreMeetingType overrides the switch that otherwise limits this to normal
// meetings.
void Meeting::removeNativeCast(bool keepPresenter, bool ignoreMeetingType, Session* kept)
{
    if (!ignoreMeetingType && !m_removeNativeCastEnabled)
        return;
    // Goes from the last row to the first, because removing a session can take its row out.
    // Counting upwards would skip the session that moves into the gap.
    for (int row = m_sessions->rowCount() - 1; row >= 0; --row) {
        Session* session = m_sessions->sessionAt(row);
        if (!session || !session->isScreenCasting() || session == kept)
            continue;
        if (keepPresenter) {
            if (session != presenter())
                removeSession(session->uid(), false);
        } else {
            // Announced once a casting session has become presenter.
            m_sessions->setSelectedAt(row, true);
            removeSession(session->uid(), true);
        }
    }
}

// Every slot taken has to be given back: onSurfaceRenderingChanged does so when the session stops
// rendering, removeSession and removeLobbySession when it leaves. The result also decides how
// AirPlay decodes from now on.
bool Meeting::takeSurfaceHwAccSlotIfPossible(Session* session)
{
    const bool available = m_hwAccSlots.take(session);
    qDebug() << Q_FUNC_INFO << "Hardware slot available:" << available;
    m_airplay->setHardwareDecoding(available);
    return available;
}

void Meeting::restoreSurfaceHwAccSlot(Session* session)
{
    const bool available = m_hwAccSlots.restore(session);
    qDebug() << Q_FUNC_INFO << "Hardware slot available:" << available;
    m_airplay->setHardwareDecoding(available);
}

void Meeting::onSurfaceRenderingChanged(Session* session)
{
    if (!session)
        return;
    if (session->surfaceRendering())
        takeSurfaceHwAccSlotIfPossible(session);
    else
        restoreSurfaceHwAccSlot(session);
}

// ---- joining and leaving ----

bool Meeting::isReservedUid(const QString& uid) const
{
    // These names have a meaning of their own as signaling destinations, so a participant carrying
    // one could not be addressed alone.
    return uid.isEmpty() || uid == QLatin1String(signaling::Value::All)
        || uid == QLatin1String(signaling::Value::AdminReceiver) || uid == m_meetingSignaling->receiverAddress();
}

bool Meeting::isAcceptableUid(const QString& uid) const
{
    // Kept apart from isReservedUid because joinSession treats the two cases differently: a client
    // whose uid is merely too long is still told that it was refused.
    return !isReservedUid(uid) && uid.size() <= kMaxUidLength;
}

// Answers a local client with a single state word and creates no session. The first failed check
// decides, so a client with the wrong flavour and the wrong PIN hears only of the flavour.
// joinSession checks all of it again when the client really joins.
void Meeting::onLocalUserConnected(QString id, QString pin, QString branding, QJsonObject node)
{
    QString state = QStringLiteral("ok");
    if (branding != AppConfigurationManager::instance()->branding()) {
        qDebug() << Q_FUNC_INFO << "Wrong flavour connecting client with id " << id;
        state = QStringLiteral("wrong_flavour");
    } else if (id != m_id) {
        qDebug() << Q_FUNC_INFO << "Wrong meeting id";
        state = QStringLiteral("wrong_meeting_id");
    } else if (SettingsManager::instance()->pin() && pin != m_pin) {
        qDebug() << Q_FUNC_INFO << "Wrong pin";
        state = QStringLiteral("wrong_credentials");
    }
    m_sessionSignaling->sendLocalSubscription(node, state);
    Q_EMIT presenceChanged(m_sessions->rowCount());
}

void Meeting::onUserConnected(QString id, QString pin, QString branding, QString token, QJsonObject node)
{
    joinSession(id, pin, branding, token, node, false);
}

void Meeting::onLobbyUserConnected(QString id, QJsonObject node)
{
    // Lobby users bring no branding or PIN. The receiver's own branding is passed so that the
    // comparison succeeds, and the last argument skips the PIN; the meeting id is still checked.
    joinSession(id, QString(), AppConfigurationManager::instance()->branding(), QString(), node, true);
}

// Takes a signaling client from its node to a member of the meeting. The session is built before
// the checks because a refusal message needs it. Until addSession nobody else owns it, so both
// refusal paths delete it.
void Meeting::joinSession(const QString& id, const QString& pin, const QString& branding, const QString& token,
                          const QJsonObject& node, bool lobbyJoin)
{
    m_resetTimer.stop();
    Session* session = m_sessionFactory->createSession(node);
    if (!session)
        return;
    const QString flavour = AppConfigurationManager::instance()->branding();
    // Minus one means no objection, here and in admitSession, so the refusal reasons must not be
    // negative.
    int reason = -1;
    if (branding != flavour) {
        qWarning() << "Session" << session->uid() << "Wrong branding."
                   << "Expected:" << flavour << "Received:" << branding;
        reason = RefusalWrongBranding;
    } else if (id != m_id || (!lobbyJoin && SettingsManager::instance()->pin() && pin != m_pin)) {
        qWarning() << "Session" << session->uid() << "Wrong Meeting or Pin";
        // A wrong meeting id, a wrong PIN and an unusable uid share one reason; only the log tells
        // them apart.
        reason = RefusalNotAdmitted;
    } else if (!isAcceptableUid(node.value(QLatin1String(signaling::Key::Uid)).toString())) {
        qWarning() << "Session" << session->uid().left(kMaxUidLength) << "Reserved, empty or too long uid";
        reason = RefusalNotAdmitted;
    }
    if (reason >= 0) {
        // A refusal addressed to a reserved name would reach every client, or the receiver itself.
        if (!isReservedUid(session->uid()))
            m_sessionSignaling->refuseConnection(reason, session);
        delete session;
        return;
    }
    if (!admitSession(session, token)) {
        qWarning() << "Session" << session->uid() << "Cannot be added to meeting";
        delete session;
        return;
    }
    qDebug() << "Adding session to meeting:" << session->uid();
    // Evaluated on each call, so input stops as soon as the session loses the presenter role or
    // hides its screen. The QPointer turns null when the meeting is destroyed, so the gate stays
    // shut for a session that outlives it.
    session->setInputGate([meeting = QPointer<Meeting>(this)](const Session* s) {
        return meeting && meeting->presenter() == s && s->screenShown();
    });
    m_sessions->addSession(session);
    if (m_type != MeetingLobby)
        m_sessionSignaling->sessionConnected(session, id, pin);
    // Called once the session is in the model, because the model passes on what follows, such as
    // the report that leads to onSessionInitialized.
    session->init();
    Q_EMIT sessionAdded(session, session->uid(), false);
}

// Sends the refusal itself but leaves the deletion to the caller. The first reason found wins, so
// a duplicate uid in a full meeting is reported as full. The teacher check comes last and sees a
// token only if nothing else stands against the session.
bool Meeting::admitSession(Session* session, const QString& token)
{
    if (!session) {
        qWarning() << Q_FUNC_INFO << "session is NULL!!!";
        return false;
    }
    int reason = -1;
    if (m_status == MeetingCreating || m_status == MeetingClosing || m_status == MeetingClosed
        || m_status == MeetingFailed) {
        reason = RefusalNotAdmitted;
    } else if (m_type == MeetingLobby && session->type() != Session::SessionTypeLobby) {
        qWarning() << "Session of type" << enumName(session->type()) << "not allowed to connect to a Lobby Meeting";
        reason = RefusalWrongBranding;
    } else if (m_type != MeetingLobby && session->type() == Session::SessionTypeLobby) {
        // Only the cloud can end a lobby session: admitted here, nothing could remove it.
        qWarning() << "Session of type" << enumName(session->type()) << "not allowed to connect to a Meeting";
        reason = RefusalWrongBranding;
    } else if (isMeetingFull(session, false)) {
        reason = RefusalFull;
    } else if (m_sessions->containsUid(session->uid())) {
        reason = RefusalDuplicate;
    } else if (!m_teacherManager->checkTeacher(session, token)) {
        reason = RefusalTeacher;
    }
    if (reason < 0)
        return true;
    m_sessionSignaling->refuseConnection(reason, session);
    return false;
}

// With a limit of 4 and 4 sessions present, one of them a cast, a new cast that replaces casts
// gets false, since the old one makes room. If none of the 4 is a cast, or the newcomer is an
// ordinary client, the answer is true. In a lobby the limit is the one delivered with the meeting.
bool Meeting::isMeetingFull(Session* session, bool replacesCasts) const
{
    const int count = m_sessions->rowCount();
    const int maximum = AppConfigurationManager::instance()->userLimit();
    // Only a cast that closes the casts present may take their place; any other
    // would be one client more than the limit.
    if (replacesCasts && m_type == MeetingNormal && session->isScreenCasting() && count >= maximum) {
        for (Session* present : m_sessions->sessions())
            if (present->isScreenCasting())
                return false;
        return true;
    }
    if (m_type == MeetingLobby)
        return count >= m_lobbySize;
    return count >= maximum;
}

// The counterpart of joinSession for casting senders, with no PIN or branding to check. A refusal
// here closes the connection instead of sending a message, and the close has to come before the
// delete.
void Meeting::createForeignSession(const QString& uid, const QString& name, const QString& deviceType)
{
    m_resetTimer.stop();
    Session* session = m_sessionFactory->createSession(QJsonObject {{QLatin1String(signaling::Key::Uid), uid},
                                                                    {QLatin1String(signaling::Key::Name), name},
                                                                    {QLatin1String(signaling::Key::DeviceType), deviceType}});
    if (!session)
        return;
    if (!isAcceptableUid(uid) || m_sessions->containsUid(uid)) {
        // Its own connection only: the uid is the facade's id of it.
        qWarning() << "Session" << uid << "refused: reserved, too long or already in the meeting";
        session->close();
        delete session;
        return;
    }
    // The casts present are closed below only while that removal is enabled.
    if (isMeetingFull(session, m_removeNativeCastEnabled)) {
        qWarning() << "Session" << uid << "Cannot be added to meeting";
        session->close();
        delete session;
        return;
    }
    qDebug() << Q_FUNC_INFO << uid << "surface rendering:" << session->surfaceRendering();
    if (session->surfaceRendering()) {
        qDebug() << Q_FUNC_INFO << "Hardware acceleration enabled for this session:"
                 << takeSurfaceHwAccSlotIfPossible(session);
    }
    // The sender supplied no credentials, so the meeting's own id and PIN are passed along.
    m_sessionSignaling->sessionConnected(session, m_id, m_pin);
    m_sessions->addSession(session);
    auto* cast = qobject_cast<CastingSession*>(session);
    if (!cast) {
        removeNativeCast(false, false);
        Q_EMIT sessionAdded(session, uid, m_type == MeetingNormal);
        return;
    }
    // A sender that cannot show anything must not end the current cast: it
    // replaces it once its first picture or sound is decoded, or goes.
    connect(cast, &CastingSession::readyToPresent, this, &Meeting::onCastReadyToPresent);
    connect(cast, &CastingSession::noMediaInTime, this, &Meeting::onCastWithoutMedia);
    connect(cast, &CastingSession::stoppedShowing, this, &Meeting::onCastStoppedShowing);
    // Comes after the three connections, so that a report from the session finds its slot already
    // in place.
    cast->awaitFirstMedia();
}

void Meeting::onCastReadyToPresent(Session* session)
{
    auto* cast = qobject_cast<CastingSession*>(session);
    // The report may come after the session has been removed, so membership in the model is
    // checked first.
    if (!cast || !m_sessions->sessions().contains(session))
        return;
    removeNativeCast(false, false, session);
    // The first time the cast is announced as a new session. Later calls come from a sender that
    // plays again after onCastStoppedShowing sent the view home, and then only the presenter role
    // is handed back.
    if (!cast->announced()) {
        cast->setAnnounced();
        Q_EMIT sessionAdded(session, session->uid(), m_type == MeetingNormal);
    } else if (m_type == MeetingNormal) {
        setPresenter(session);
    }
}

void Meeting::onCastStoppedShowing(Session* session)
{
    // The sender's player stopped: home until it plays again.
    if (session == presenter())
        setPresenter(nullptr);
}

void Meeting::onCastWithoutMedia(Session* session)
{
    if (m_sessions->sessions().contains(session))
        removeSession(session->uid(), false);
}

// Brings a newcomer up to date: everyone hears that it is connected, then follow the current
// presenter and its camera, the split view mode if it is on, and the media list. A lobby gets none
// of this, only the new count.
void Meeting::onSessionConnected(Session* session)
{
    if (m_type != MeetingLobby && session) {
        m_meetingSignaling->sendConnectionStatus(session->uid(), kConnectionStatusConnected,
                                                 QString::fromLatin1(signaling::Value::All));
        if (Session* current = presenter()) {
            m_meetingSignaling->sendActiveDisplayUpdate(current->uid(), current->name(), session->uid());
            m_meetingSignaling->sendCameraStatus(current->uid(), current->camEnabled());
        }
        if (m_splitView->isEnabled())
            m_sessionSignaling->sendPresentationMode(true, session);
        m_mediaManager->sendMediaList(session->uid());
    }
    Q_EMIT presenceChanged(m_sessions->rowCount());
}

void Meeting::onSessionInitialized(Session* session)
{
    if (m_type == MeetingLobby || !session)
        return;
    QList<Session*> others = m_sessions->sessions();
    // The newcomer must not be listed among the others. The whiteboard and the local session are
    // added by hand because they are not among the participants.
    others.removeAll(session);
    if (Session* whiteboard = m_sessions->whiteboardSession())
        others.append(whiteboard);
    if (Session* own = m_sessions->localSession())
        others.append(own);
    m_sessionSignaling->connectedToMarquel(session, others, m_meetingUuid);
}

void Meeting::onSessionDisconnected(Session* session)
{
    if (session) {
        removeSplitView(session);
        Q_EMIT sessionRemoved(session->uid());
    } else {
        qWarning() << Q_FUNC_INFO << "Session is NULL";
    }
    // The last one to leave settles what was waiting for it: the closed signal in a meeting
    // already ended, the move to idle in one being created, and otherwise the reset countdown.
    const bool empty = m_sessions->rowCount() == 0;
    if (m_status == MeetingClosed && empty) {
        emitClosedOnce();
    } else if (empty) {
        if (m_status == MeetingCreating)
            setStatus(MeetingIdle);
        else
            startResetTimerIfIdle();
    }
    Q_EMIT presenceChanged(m_sessions->rowCount());
}

void Meeting::onSessionFailed(Session* session)
{
    if (session)
        removeSession(session->uid(), false);
}

void Meeting::onSessionClosed(Session* session)
{
    onSessionFailed(session);
}

void Meeting::onUserDisconnected(QString uid)
{
    removeSession(uid, false);
}

void Meeting::onCastDisconnected(const QString& uid, const char* deviceType)
{
    // Only the sender's own session: a uid it named may be another participant's.
    auto* cast = qobject_cast<CastingSession*>(m_sessions->sessionByUid(uid));
    // Comparing the type as well keeps one casting service from ending a session that belongs to
    // another. The text is compared by content, because equal literals need not share an address.
    if (!cast || qstrcmp(cast->deviceType(), deviceType) != 0)
        return;
    cast->setConnectionGone();
    removeSession(uid, false);
}

void Meeting::onUserDisconnectReceived(QString uid, QString requester)
{
    qDebug() << Q_FUNC_INFO << uid << requester;
    QString reason;
    // Leaving on one's own account needs no permission: that is the case when the requester is
    // empty or is the session itself. Removing somebody else requires the teacher manager's
    // consent.
    if (!requester.isEmpty() && requester != uid && !m_teacherManager->canTeacherRequest(requester, reason)) {
        qWarning() << Q_FUNC_INFO << "Presenter change from another client not allowed:" << reason;
        return;
    }
    removeSession(uid, false);
}

void Meeting::removeSession(const QString& uid, bool silent)
{
    Session* session = m_sessions->sessionByUid(uid);
    if (!session) {
        // Announced even though there was nothing to remove, so the signaling and the views hear
        // of an unknown uid too.
        Q_EMIT sessionRemoved(uid);
        return;
    }
    // For a lobby session this only sends the request, and the session stays in the list. It goes
    // when the signaling reports the user gone and onLobbyUserDisconnected removes it.
    if (session->type() == Session::SessionTypeLobby) {
        m_sessionSignaling->sendDropFromLobby(m_id, uid);
        return;
    }
    removeSplitView(session);
    if (session == presenter())
        setPresenter(nullptr);
    m_mediaManager->cancelPendingActions(uid);
    if (session->surfaceRendering() && m_hwAccSlots.free() >= 0)
        restoreSurfaceHwAccSlot(session);
    m_sessionSignaling->sessionDisconnected(session);
    // Comes after everything that needs the session, namely split view, presenter role, pending
    // media actions, hardware slot and the message to the clients. The pointer must not be used
    // after this call.
    m_sessions->closeSession(session);
    if (!silent)
        Q_EMIT sessionRemoved(uid);
}

// Removes the session at once without sending a request. Used when the signaling has reported the
// user gone, and by removeSelectedUsers in a lobby meeting.
void Meeting::removeLobbySession(Session* session)
{
    if (!session) {
        qWarning() << Q_FUNC_INFO << "Session is NULL";
        return;
    }
    // Copied first, because the signal at the end still needs it after the session has been
    // closed.
    const QString uid = session->uid();
    removeSplitView(session);
    if (session == presenter())
        setPresenter(nullptr);
    if (session->surfaceRendering() && m_hwAccSlots.free() >= 0)
        restoreSurfaceHwAccSlot(session);
    m_sessions->closeSession(session);
    Q_EMIT sessionRemoved(uid);
}

void Meeting::onLobbyUserDisconnected(QString uid)
{
    Session* session = m_sessions->sessionByUid(uid);
    if (!session) {
        qDebug() << Q_FUNC_INFO << "Session not found for id: " << uid;
        return;
    }
    removeLobbySession(session);
}

void Meeting::removeAllSessions()
{
    setPresenter(nullptr);
    // Works by way of the selection, so whatever the user had selected is overwritten.
    for (int row = 0; row < m_sessions->rowCount(); ++row)
        m_sessions->setSelectedAt(row, true);
    removeSelectedUsers();
}

void Meeting::onSessionCountChanged()
{
    const int count = m_sessions->rowCount();
    // The model can report a change without the number being different; tracking must not start a
    // second time for that.
    if (count == m_trackedSessionCount)
        return;
    m_trackedSessionCount = count;
    if (count == 1) {
        AnalyticsManager::instance()->startMeetingTracking(m_id, m_type == MeetingLobby,
                                                           SettingsManager::instance()->moderatorMode(),
                                                           m_meetingSignaling->localConnection());
    } else if (count == 0) {
        AnalyticsManager::instance()->meetingDurationMinutes();
    }
}

void Meeting::onGetCapabilities(QJsonObject message)
{
    m_sessionSignaling->sendCapabilities(message);
}

void Meeting::onClientInfoReceived(QString id, QJsonObject message)
{
    Session* session = m_sessions->sessionByUid(id);
    // Information is taken only from a client that is on display, alone or in split view. From the
    // others it is dropped, not kept for later.
    if (!session || !(session->splitView() || session->activeDisplay()))
        return;
    session->updateFromNode(message);
}

// ---- QML ----

Session* Meeting::getSession(int index) const
{
    return m_sessions->sessionAt(index);
}

Session* Meeting::getSession(const QString& uid) const
{
    return m_sessions->sessionByUid(uid);
}

void Meeting::removeUser(const QString& uid)
{
    removeSession(uid, false);
}

void Meeting::removeSelectedUsers()
{
    for (Session* session : m_sessions->selectedSessions()) {
        // In a lobby removeSession would only send a request and leave the session in place, so
        // closing the meeting could not empty the list.
        if (m_type == MeetingLobby)
            removeLobbySession(session);
        else
            removeSession(session->uid(), false);
    }
}

void Meeting::selectAllUsers(bool select)
{
    for (int row = 0; row < m_sessions->rowCount(); ++row)
        m_sessions->setSelectedAt(row, select);
}

void Meeting::selectUserAtIndex(int index, bool select)
{
    // An index from the views can be -1 or out of date; such a call does nothing.
    if (index >= 0 && index < m_sessions->rowCount())
        m_sessions->setSelectedAt(index, select);
}

void Meeting::moveUsers(int srcIndex, int dstIndex)
{
    m_sessions->move(srcIndex, dstIndex);
}

void Meeting::addActiveTeacher(int index)
{
    // A row or uid without a session gives null, and in this and the next three methods the null
    // is passed on as it is, so the teacher manager has to accept it.
    m_teacherManager->setActiveTeacher(m_sessions->sessionAt(index));
}

void Meeting::addActiveTeacher(const QString& uid)
{
    m_teacherManager->setActiveTeacher(m_sessions->sessionByUid(uid));
}

void Meeting::removeActiveTeacher(int index)
{
    m_teacherManager->setInactiveTeacher(m_sessions->sessionAt(index));
}

void Meeting::removeActiveTeacher(const QString& uid)
{
    m_teacherManager->setInactiveTeacher(m_sessions->sessionByUid(uid));
}

QString Meeting::getTeacherAvatarURL(const QString& uid) const
{
    return m_teacherManager->teacherAvatarUrl(uid);
}

} // namespace nuvel
