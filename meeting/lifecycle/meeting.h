#pragma once

#include "casting/airplay/airplaytypes.h"
#include "media/mediamanager.h"
#include "meeting/lifecycle/surfaceslots.h"
#include "meeting/lifecycle/teachermanager.h"
#include "meeting/session.h"
#include "meeting/sessionsfilterproxymodel.h"
#include "meeting/sessionsmodel.h"
#include "meeting/splitviewmanager.h"
#include "rtc/iceservers.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>

namespace airplay {
class Airplay;
}
namespace googlecast {
class GoogleCast;
}
namespace miracast {
class MiraCast;
}

namespace nuvel {

class BonjourServiceChecker;
class ReceiverPlayer;
class ReceiverSession;
class MeetingSignaling;
class SessionFactory;
class SessionSignaling;
class SystemManager;

namespace stunturn {
class StunTurnManager;
}

// The receiver's one meeting: the room clients join. Holds the identifier, PIN,
// host address, status and type; owns the signalling objects, the sessions
// model with its filter, split view, the teacher manager, the STUN/TURN
// manager and the Bonjour checker; creates, restarts and closes the meeting,
// admits and removes clients, and decides who presents (meetingpresenter.cpp).
// GUI thread only; signals of other threads arrive queued.
class Meeting : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString id READ id NOTIFY idChanged)
    Q_PROPERTY(QString pin READ pin NOTIFY pinChanged)
    Q_PROPERTY(QString hostAddress READ hostAddress NOTIFY hostAddressChanged)
    Q_PROPERTY(MeetingStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(MeetingType type READ type NOTIFY typeChanged)
    Q_PROPERTY(nuvel::Session* presenter READ presenter NOTIFY presenterChanged)
    Q_PROPERTY(nuvel::SessionsModel* sessions READ sessions NOTIFY sessionsChanged)
    Q_PROPERTY(nuvel::SessionsFilterProxyModel* sessionsFiltered READ sessionsFiltered NOTIFY sessionsFilteredChanged)
    Q_PROPERTY(nuvel::splitview::SplitViewManager* splitView READ splitView NOTIFY splitViewChanged)
    Q_PROPERTY(nuvel::teacher::TeacherManager* teacherManager READ teacherManager NOTIFY teacherManagerChanged)
    Q_PROPERTY(bool isRestartingMeeting READ isRestartingMeeting NOTIFY restartMeetingChanged)
    Q_PROPERTY(nuvel::media::MediaManager* mediaList READ mediaList NOTIFY mediaListChanged)
    Q_PROPERTY(float volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool speakersEnabled READ speakersEnabled WRITE setSpeakersEnabled NOTIFY speakersEnabledChanged)
    Q_PROPERTY(bool isLocalMeeting READ isLocalMeeting)
    Q_PROPERTY(bool isForcedLocalMeeting READ isForcedLocalMeeting)
    Q_PROPERTY(bool removeNativeCastEnabled READ removeNativeCastEnabled WRITE setRemoveNativeCastEnabled)
    Q_PROPERTY(int lobbySize READ lobbySize)
    Q_PROPERTY(QString airplayServiceName READ airplayServiceName WRITE setAirplayServiceName NOTIFY
                   airplayServiceNameChanged)
    Q_PROPERTY(QString googleCastServiceName READ googleCastServiceName WRITE setGoogleCastServiceName NOTIFY
                   googleCastServiceNameChanged)
    Q_PROPERTY(QString miracastServiceName READ miracastServiceName WRITE setMiracastServiceName NOTIFY
                   miracastServiceNameChanged)
    Q_PROPERTY(bool googleCastServiceReady READ googleCastServiceReady WRITE setGoogleCastServiceReady NOTIFY
                   googleCastServiceReadyChanged)
public:
    // The interface compares these values.
    enum MeetingStatus {
        MeetingCreating = 0,
        MeetingIdle = 1,
        MeetingPresenting = 2,
        MeetingSplitView = 3,
        MeetingClosing = 4,
        MeetingClosed = 5,
        MeetingFailed = 6,
        MeetingWebBrowsing = 7,
        MeetingVideoPlaying = 8,
    };
    Q_ENUM(MeetingStatus)
    enum MeetingType { MeetingNormal = 0, MeetingModerator = 1, MeetingLobby = 2 };
    Q_ENUM(MeetingType)

    // Refusal reasons sent to a client that may not join.
    enum RefusalReason {
        RefusalFull = 0,
        RefusalNotAdmitted = 1,
        RefusalDuplicate = 2,
        RefusalTeacher = 3,
        RefusalWrongBranding = 10,
    };

    // An idle meeting with nobody in it asks for a new one after this time.
    static constexpr int kResetTimeoutMs = 300000;
    // Longest uid a client may join with.
    static constexpr int kMaxUidLength = 128;

    // Made on the first call, owned and destroyed by the root object, which
    // takes it before the application object's event loop runs.
    static Meeting* instance();

    explicit Meeting(QObject* parent = nullptr);
    ~Meeting() override;

    QString id() const { return m_id; }
    QString meetingUuid() const { return m_meetingUuid; }
    QString pin() const { return m_pin; }
    QString hostAddress() const { return m_hostAddress; }
    MeetingStatus status() const { return m_status; }
    MeetingType type() const { return m_type; }
    Session* presenter() const { return m_presenter.data(); }
    SessionsModel* sessions() const { return m_sessions; }
    SessionsFilterProxyModel* sessionsFiltered() const { return m_sessionsFiltered.get(); }
    splitview::SplitViewManager* splitView() const { return m_splitView.get(); }
    teacher::TeacherManager* teacherManager() const { return m_teacherManager.get(); }
    bool isRestartingMeeting() const { return m_isRestartingMeeting; }
    media::MediaManager* mediaList() const { return m_mediaManager.get(); }
    float volume() const { return m_volume; }
    void setVolume(float volume);
    bool speakersEnabled() const { return m_speakersEnabled; }
    void setSpeakersEnabled(bool enabled);
    bool isLocalMeeting() const;
    bool isForcedLocalMeeting() const;
    bool removeNativeCastEnabled() const { return m_removeNativeCastEnabled; }
    void setRemoveNativeCastEnabled(bool enabled);
    Q_INVOKABLE int lobbySize() const { return m_lobbySize; }
    QString airplayServiceName() const { return m_airplayServiceName; }
    void setAirplayServiceName(const QString& name);
    QString googleCastServiceName() const { return m_googleCastServiceName; }
    void setGoogleCastServiceName(const QString& name);
    QString miracastServiceName() const { return m_miracastServiceName; }
    void setMiracastServiceName(const QString& name);
    bool googleCastServiceReady() const { return m_googleCastServiceReady; }
    void setGoogleCastServiceReady(bool ready);

    MeetingSignaling* meetingSignaling() const { return m_meetingSignaling.get(); }
    SessionSignaling* sessionSignaling() const { return m_sessionSignaling.get(); }
    BonjourServiceChecker* bonjourChecker() const { return m_bonjourChecker.get(); }
    // The idle reset timer, for tests that cannot wait five minutes.
    QTimer* resetTimer() { return &m_resetTimer; }

    // For the owner of the meeting.
    void restart();
    void close(bool restart);
    void closeMeeting(bool restart, bool closingApplication);
    void updatePresence(const QString& versionTag, const QString& status, const QString& platform);
    int sessionsCount() const;
    bool pendingRestart() const { return m_pendingRestart; }
    void clearPendingRestart() { m_pendingRestart = false; }
    void setStatus(MeetingStatus status);

    Q_INVOKABLE nuvel::Session* getSession(int index = -1) const;
    Q_INVOKABLE nuvel::Session* getSession(const QString& uid) const;
    Q_INVOKABLE void removeUser(const QString& uid);
    Q_INVOKABLE void removeSelectedUsers();
    Q_INVOKABLE void selectAllUsers(bool select);
    Q_INVOKABLE void selectUserAtIndex(int index, bool select);
    Q_INVOKABLE void moveUsers(int srcIndex, int dstIndex);
    // The display's answer to a teacher waiting for confirmation, and its teacher list.
    Q_INVOKABLE void addActiveTeacher(int index = -1);
    Q_INVOKABLE void addActiveTeacher(const QString& uid);
    Q_INVOKABLE void removeActiveTeacher(int index = -1);
    Q_INVOKABLE void removeActiveTeacher(const QString& uid);
    Q_INVOKABLE QString getTeacherAvatarURL(const QString& uid) const;

    // Joining path of the screen-casting senders.
    void createForeignSession(const QString& uid, const QString& name, const QString& deviceType);
    airplay::Airplay* airplay() const { return m_airplay.get(); }
    googlecast::GoogleCast* googleCast() const { return m_googleCast.get(); }
    miracast::MiraCast* miracast() const { return m_miracast; }
    // The receiver's name: the media list's source name and the AirPlay
    // service name; an empty name is refused.
    void setReceiverName(const QString& name);
    // The receiver's own session (camera, microphone, speakers, player),
    // made once the interface has loaded (meetinglocalsession.cpp).
    void createLocalSession();
    Q_INVOKABLE void setCameraStatus(bool enable);
    Q_INVOKABLE void setMicStatus(bool enable);
    // Apply the own session's state again after the recording or playout device changed.
    void refreshLocalInput();
    void refreshLocalOutput();
    // Closes the screen-casting sessions (all, or all but the presenter);
    // only in normal meetings unless ignoreMeetingType.
    // `kept`: a cast that stays (the one taking over).
    Q_INVOKABLE void removeNativeCast(bool keepPresenter = false, bool ignoreMeetingType = false,
                                      nuvel::Session* kept = nullptr);
    // The hardware-accelerated surfaces still free (-1: unlimited).
    int hwAccSlots() const { return m_hwAccSlots.free(); }

    // -1 names the whiteboard session.
    Q_INVOKABLE void setPresenter(int index);
    // The presenter is settled in two steps: this asks the session to start,
    // and the real-time layer's presenterChanged finishes the change.
    // Declared after the index form: QML scores a session as well for either
    // overload and takes the later one, which must not read it as row 0.
    Q_INVOKABLE void setPresenter(nuvel::Session* session);
    Q_INVOKABLE void removePresenter();
    Q_INVOKABLE bool isPresenter(int index = -1) const;
    Q_INVOKABLE void inviteToPresent(const QString& uid);
    Q_INVOKABLE void enableSplitView();
    Q_INVOKABLE void disableSplitView();
    Q_INVOKABLE void addSplitView(int index = -1);
    Q_INVOKABLE void addSplitView(const QString& uid);
    Q_INVOKABLE void removeSplitView(int index = -1);
    Q_INVOKABLE void removeSplitView(const QString& uid);
    Q_INVOKABLE void setSplitViewMaximizedSession(int index = -1);
    Q_INVOKABLE void setSplitViewMaximizedSession(const QString& uid);
    Q_INVOKABLE nuvel::Session* getSplitViewSession(int index = -1) const;
    Q_INVOKABLE void clearWhiteboard(nuvel::Session* session = nullptr);

Q_SIGNALS:
    void idChanged();
    void pinChanged();
    void hostAddressChanged();
    void statusChanged();
    void typeChanged();
    void sessionsChanged();
    void sessionsFilteredChanged();
    void splitViewChanged();
    void teacherManagerChanged();
    void presenterChanged();
    void presenterSessionChanged();
    void whiteboardChanged();
    void fileReaderChanged();
    void mediaListChanged();
    void closed();
    void meetingFailed(QString message);
    void meetingError();
    void presenceChanged(int sessions);
    void restartMeetingChanged();
    void volumeChanged();
    void speakersEnabledChanged();
    void invitationToPresentDeclined();
    void presentRequestRejected(QString name);
    void dataChannelRequestRejected(QString name);
    void sessionSplitViewChanged(QObject* session);
    void sessionAdded(nuvel::Session* session, QString uid, bool makePresenter);
    void sessionRemoved(QString uid);
    void playWebItem(QString mediaId, QString url);
    void playVideoItem(QString mediaId, QString url, QString name, QString owner, QString ownerId);
    void stopMedia();
    void mediaRemoved(QString id);
    void resetMeetingRequest();
    void failWhenInitializatingMiracastService();
    void failWhenStartingMiracastService();
    void airplayServiceNameChanged();
    void googleCastServiceNameChanged();
    void miracastServiceNameChanged();
    void googleCastServiceReadyChanged();

public Q_SLOTS:
    void onMeetingCreated(QString meeting, QString meetingUuid, QString mucJid, QString branding, int lobbySize);
    void onMeetingTerminated(QString meeting);
    void onMeetingFailed(QString message, bool doFallback);
    void onUserConnected(QString id, QString pin, QString branding, QString token, QJsonObject node);
    void onLocalUserConnected(QString id, QString pin, QString branding, QJsonObject node);
    void onLobbyUserConnected(QString id, QJsonObject node);
    void onLobbyUserDisconnected(QString uid);
    void onUserDisconnected(QString uid);
    void onUserDisconnectReceived(QString uid, QString requester);
    void onLocalSocketDisconnected();
    void onGetCapabilities(QJsonObject message);
    void onClientInfoReceived(QString id, QJsonObject message);
    void onSessionConnected(nuvel::Session* session);
    void onSessionDisconnected(nuvel::Session* session);
    void onSessionInitialized(nuvel::Session* session);
    void onSessionFailed(nuvel::Session* session);
    void onSessionClosed(nuvel::Session* session);
    void onSessionCountChanged();
    void onResetMeetingTimeout();
    void onStunTurnServerReady(qvrtc::IceServers servers, bool withSuccess);
    void onPresenterChanged();
    void onPresenterSet(QString target, QString requester, bool enable);
    void onViewPresenter(QString uuid, bool view);
    void onScreenEnable(QString id, bool enable);
    void onCameraEnable(QString id, bool enable);
    void onScreenSize(QString id, QSize size);
    void onClearReceived(QString id, QString from);
    void onShapeReceived(ShapeModel* shape, nuvel::Session* shapeSender);
    void onRotationChanged(nuvel::Session* session);
    void onSizeChanged(nuvel::Session* session);
    void onPresentMediaRequestRejected(QString from);
    void onDataChannelRequestRejected(QString from);
    void onPresentationMessageReceived(QString id, QString message, QString meetingId);
    void onSplitViewStatusChanged();
    void onSessionSplitViewChanged(nuvel::Session* session);
    void onSplitViewMaximizedSessionChanged(nuvel::Session* oldSession = nullptr, nuvel::Session* newSession = nullptr);
    void onAirplayConnected(QString ip, QString deviceName);
    void onCastReadyToPresent(nuvel::Session* session);
    void onCastWithoutMedia(nuvel::Session* session);
    void onCastStoppedShowing(nuvel::Session* session);
    void onCastDisconnected(const QString& uid, const char* deviceType);
    void onAirplayServiceStateChanged(airplay::ServiceState state);
    void onGoogleCastConnected(QString uid, QString deviceName);
    void onGoogleCastServiceStatusChanged();
    void onMiraCastConnected(QString uid, QString deviceName);
    void onMiraCastServiceStarted();
    void onMiraCastServiceNotStarted();
    void onMiraCastServiceStopped();
    void onWifiAvailableChanged();
    void onSurfaceRenderingChanged(nuvel::Session* session);
    void onCameraDeviceChanged();
    // The media list drives the receiver's own player (meetingmedia.cpp).
    void onPlayWebItem(QString mediaId, QString url);
    void onPlayVideoItem(QString mediaId, QString url, QString name, QString owner, QString ownerId);
    void onStopMedia();
    void onMediaRemoved(QString id);
    void onMediaStopped(QString id);
    void onPauseMedia();
    void onBackMedia();
    void onForwardMedia();
    void onContinuePlayingVideoItem(QString id, QString player);
    // The receiver's own player changed state: a pause there pauses the item playing.
    void onPlayerStateChanged();

private Q_SLOTS:
    void onBonjourStatusChanged();
    void onWhiteboardDrawn();

private:
    void createMeeting();
    bool shouldCreateLocalMeeting() const;
    void setType(MeetingType type);
    void startResetTimerIfIdle();
    void updateServices();
    void startAirplay();
    void startGoogleCast();
    void startMiracast();
    // A slot for a session that renders through a hardware surface; the
    // answer (also the facade's hardware-decoding switch) is whether slots
    // remain available.
    bool takeSurfaceHwAccSlotIfPossible(Session* session);
    // Only a session that took a slot gives one back.
    void restoreSurfaceHwAccSlot(Session* session);
    // Shared by remote and lobby joins; lobby joins were admitted by the cloud.
    void joinSession(const QString& id, const QString& pin, const QString& branding, const QString& token,
                     const QJsonObject& node, bool lobbyJoin);
    bool admitSession(Session* session, const QString& token);
    // replacesCasts: the session, a cast, closes the casts present once admitted.
    bool isMeetingFull(Session* session, bool replacesCasts) const;
    void removeSession(const QString& uid, bool silent);
    void removeLobbySession(Session* session);
    void removeAllSessions();
    // The presenter, drawing, split-view and real-time connections.
    void connectPresenterSignals();
    void connectMediaSignals();
    // The media list's source, and the reports of the session's player.
    void connectLocalSessionMedia(ReceiverSession* session);
    // The local session's player, when the local session is the receiver's own.
    ReceiverPlayer* localPlayer() const;
    void stopLocalPlayer();
    void addSplitView(Session* session);
    void removeSplitView(Session* session);
    // The drawings of a session are gone: clear them and tell the clients.
    void clearDrawings(Session* session);
    void sendPresentation(Session* session, const char* message, const char* quality);
    void emitClosedOnce();
    bool hasWhiteboardDrawings() const;
    // Input and audio track of every client-application session.
    void setClientsInput(bool enable);
    // Names of the receiver and of everyone, and the empty name.
    bool isReservedUid(const QString& uid) const;
    bool isAcceptableUid(const QString& uid) const;

    QString m_id;
    QString m_meetingUuid;
    QString m_pin;
    QString m_hostAddress;
    MeetingStatus m_status = MeetingClosed;
    MeetingType m_type = MeetingNormal;
    int m_trackedSessionCount = 0; // for usage analytics: a meeting runs from its first session to its last
    const std::unique_ptr<MeetingSignaling> m_meetingSignaling;
    const std::unique_ptr<SessionSignaling> m_sessionSignaling;
    std::atomic<bool> m_airplayRestartPending {false};
    std::atomic<bool> m_castRestartPending {false};
    // Its service thread reports queued; stopped and destroyed after the sessions closed.
    const std::unique_ptr<airplay::Airplay> m_airplay;
    // As the AirPlay facade.
    const std::unique_ptr<googlecast::GoogleCast> m_googleCast;
    // Created in the constructor, deleted in the destructor; its thread reports queued.
    miracast::MiraCast* m_miracast = nullptr;
    SessionFactory* const m_sessionFactory;
    SessionsModel* const m_sessions;
    QPointer<Session> m_presenter;
    const std::unique_ptr<SessionsFilterProxyModel> m_sessionsFiltered;
    // Destroyed before the sessions model (a child) whose signals it takes.
    const std::unique_ptr<media::MediaManager> m_mediaManager;
    QString m_airplayServiceName;
    QString m_googleCastServiceName;
    QString m_miracastServiceName;
    bool m_googleCastServiceReady = true;
    bool m_removeNativeCastEnabled = true;
    QTimer m_resetTimer;
    const std::unique_ptr<splitview::SplitViewManager> m_splitView;
    const std::unique_ptr<teacher::TeacherManager> m_teacherManager;
    const std::unique_ptr<stunturn::StunTurnManager> m_stunTurn;
    SystemManager* m_system = nullptr;
    bool m_isRestartingMeeting = false;
    bool m_forceLocalMeeting = false;
    bool m_pendingRestart = false;
    bool m_invitationPending = false;
    float m_volume = 1.0f;
    bool m_speakersEnabled = false;
    SurfaceSlots m_hwAccSlots;
    const std::unique_ptr<BonjourServiceChecker> m_bonjourChecker;
    int m_lobbySize;
    // The local advertisement of this creation is still to be made.
    bool m_servicesPending = false;
    // closed was emitted for the current close; the owner hears it once.
    bool m_closedEmitted = false;
};

} // namespace nuvel
