// The meeting's presenter, split view, drawings and moderation requests.
#include "meeting/lifecycle/meeting.h"

#include "analytics/analyticsmanager.h"
#include "app/core/settingsmanager.h"
#include "meeting/lifecycle/teachermanager.h"
#include "meeting/sessionsmodel.h"
#include "meeting/splitviewmanager.h"
#include "rtc/qvrtc.h"
#include "signaling/meetingsignaling.h"
#include "signaling/sessionsignaling.h"
#include "signaling/signalingvocabulary.h"
#include "whiteboard/shapefactory.h"
#include "whiteboard/shapemodel.h"

#include <QDebug>
#include <QUuid>

#include <memory>

namespace nuvel {

namespace {

// Low goes out with invitations, removals and a session that stops being maximized; high goes only
// to the maximized session.
const char kQualityLow[] = "low";
const char kQualityHigh[] = "high";

// The recipient given to sendActiveDisplay when the whole room is told; a uid in that place tells
// a single client.
QString all()
{
    return QString::fromLatin1(signaling::Value::All);
}

} // namespace

void Meeting::connectPresenterSignals()
{
    MeetingSignaling* meeting = m_meetingSignaling.get();
    SessionSignaling* session = m_sessionSignaling.get();
    connect(meeting, &MeetingSignaling::presenterSet, this, &Meeting::onPresenterSet);
    connect(meeting, &MeetingSignaling::viewPresenter, this, &Meeting::onViewPresenter);
    connect(session, &SessionSignaling::clearWhiteboard, this, &Meeting::onClearReceived);
    connect(session, &SessionSignaling::cameraEnabled, this, &Meeting::onCameraEnable);
    connect(session, &SessionSignaling::screenEnabled, this, &Meeting::onScreenEnable);
    connect(session, &SessionSignaling::screenSize, this, &Meeting::onScreenSize);
    connect(session, &SessionSignaling::presentationMessage, this, &Meeting::onPresentationMessageReceived);
    // onShapeReceived deletes the shape this signal carries, so connecting the same slot a second
    // time would free it twice.
    connect(m_sessions, &SessionsModel::shapeReceived, this, &Meeting::onShapeReceived);
    connect(m_sessions, &SessionsModel::rotationChanged, this, &Meeting::onRotationChanged);
    connect(m_sessions, &SessionsModel::sizeChanged, this, &Meeting::onSizeChanged);
    connect(m_sessions, &SessionsModel::dataChannelRequestRejected, this, &Meeting::onDataChannelRequestRejected);
    connect(m_sessions, &SessionsModel::splitViewChanged, this, &Meeting::onSessionSplitViewChanged);
    // Queued: the facade may finish a change inside setPresenter, which must
    // not see the meeting settle before it returns.
    connect(qvrtc::QVRtc::instance(), &qvrtc::QVRtc::presenterChanged, this, &Meeting::onPresenterChanged,
            Qt::QueuedConnection);
    connect(m_splitView.get(), &splitview::SplitViewManager::statusChanged, this, &Meeting::onSplitViewStatusChanged);
    connect(m_splitView.get(), &splitview::SplitViewManager::maximizedSessionChanged, this,
            &Meeting::onSplitViewMaximizedSessionChanged);
}

// ---- presenter ----

void Meeting::setPresenter(Session* session)
{
    // The pointer is a QPointer, so a presenter destroyed meanwhile reads as null here. The new
    // one is stored before the old is stopped, so presenter() already returns it while the old
    // one's calls run and before the real-time layer has confirmed anything.
    Session* old = m_presenter.data();
    m_presenter = session;
    // Naming the current presenter again skips this teardown, so its drawings survive, but it
    // still goes through the connected check below.
    if (old && old != session) {
        old->whiteboardClear();
        m_sessionSignaling->sendDrawingCleared(m_sessions->localSession(), old);
        // The empty uid and name go to the outgoing presenter alone; the rest of the room hears of
        // the change from onPresenterChanged.
        m_meetingSignaling->sendActiveDisplay(QString(), QString(), old->uid());
        old->removeWhiteboard();
        old->stopPresenter();
    }
    if (!session) {
        // Also after a casting presenter: the real-time layer would otherwise
        // keep its id and its frame bridge, which goes with the session, and
        // never confirm the change, so the meeting would stay presenting.
        qvrtc::QVRtc::instance()->clearPresenter();
        return;
    }
    if (session->status() == Session::SessionConnected) {
        session->makingPresenter();
        // Lobby meetings have no real-time presenter exchange to wait for.
        if (m_type == MeetingLobby) {
            // Does here what onPresenterChanged does for other meeting types, except that the
            // announcement goes to the presenting session itself and not to the room.
            m_meetingSignaling->sendActiveDisplay(session->uid(), session->name(), session->uid());
            setStatus(MeetingPresenting);
            Q_EMIT presenterChanged();
        }
        return;
    }
    qWarning() << "Session" << session->name() << "who wants be the presenter is not in connected state, current state:"
               << Session::statusText(session->status());
    // m_presenter already holds the refused session, so this nested call treats it as the old
    // presenter, stops it and ends in clearPresenter. The earlier presenter was stopped above, so
    // a failed change leaves nobody presenting.
    setPresenter(nullptr);
}

// Both lookups give a session pointer, so this ends in the other overload; a null result removes
// the presenter.
void Meeting::setPresenter(int index)
{
    setPresenter(index == -1 ? m_sessions->whiteboardSession() : m_sessions->sessionAt(index));
}

void Meeting::removePresenter()
{
    setPresenter(nullptr);
}

bool Meeting::isPresenter(int index) const
{
    return m_sessions->sessionAt(index) == presenter();
}

void Meeting::inviteToPresent(const QString& uid)
{
    AnalyticsManager::instance()->trackEvent(qvanalytics::QVAnalyticsEvent::ReceiverInviteToPresent);
    Session* session = m_sessions->sessionByUid(uid);
    // Set before setPresenter and only for client applications. onScreenEnable clears it when the
    // invited presenter's screen comes on; if the presentation is given up before that,
    // onPresenterSet reports the invitation as declined. An unknown uid clears the flag and,
    // through the null session, removes the current presenter.
    m_invitationPending = session && session->isWebRtcClient();
    setPresenter(session);
}

// Queued, so it acts on whoever is presenter when it runs, not when the signal was raised. After
// two quick changes, both runs announce the later one.
void Meeting::onPresenterChanged()
{
    // Viewing belonged to the previous presenter; a client that wants the new one asks again
    // through onViewPresenter.
    m_sessions->stopViewingPresenter();
    Session* current = presenter();
    if (current) {
        setStatus(MeetingPresenting);
        if (m_type != MeetingLobby) {
            m_meetingSignaling->sendActiveDisplay(current->uid(), current->name(), all());
            m_meetingSignaling->sendCameraStatus(current->uid(), current->camEnabled());
        }
        m_sessions->mutePlayers(true, current->uid());
    } else {
        if (m_type != MeetingLobby)
            m_meetingSignaling->sendActiveDisplay(QString(), QString(), all());
        // Only a presenting meeting falls back to idle. When a web link takes the screen,
        // onPlayWebItem clears the presenter and sets MeetingWebBrowsing (7) before this queued
        // slot runs; the status is then no longer MeetingPresenting (2), so it stays. An
        // unconditional reset would overwrite it with idle.
        if (m_status == MeetingPresenting)
            setStatus(MeetingIdle);
        m_sessions->mutePlayers(true, QString());
    }
    Q_EMIT presenterChanged();
    if (current && current->isScreenCasting()) {
        // The casting sessions closed for this one were not announced yet.
        for (Session* selected : m_sessions->selectedSessions()) {
            Q_EMIT sessionRemoved(selected->uid());
            selected->setSelected(false);
        }
    } else if (current) {
        // A presenter that is not a cast closes the casts. The first argument spares the
        // presenter, the second limits this to normal meetings.
        removeNativeCast(true, false);
    }
}

// An empty target means whoever is presenting. The checks run in order: permission to act on
// another client, target known, removal only by the current presenter, moderator mode, and no
// other change in progress. Requests failing the first three are only logged; the last two are
// answered with a refusal.
void Meeting::onPresenterSet(QString target, QString requester, bool enable)
{
    QString reason;
    Session* current = presenter();
    // Stopping someone else's presentation is acting on another client too.
    const bool actsOnOther = target.isEmpty() ? (current && requester != current->uid()) : requester != target;
    // With A presenting, an empty target sent by B acts on A and needs the teacher manager's
    // consent; the same request from A does not, nor does one sent while nobody presents. With a
    // target given, any requester other than that target needs consent.
    if (actsOnOther && !m_teacherManager->canTeacherRequest(requester, reason)) {
        qWarning() << "Presenter change from another client not allowed:" << reason;
        return;
    }
    qvrtc::QVRtc* rtc = qvrtc::QVRtc::instance();
    if (target.isEmpty()) {
        if (current) {
            // The flag is still set only if the invited client's screen never came on, so stopping
            // now counts as declining.
            if (m_invitationPending) {
                m_invitationPending = false;
                Q_EMIT invitationToPresentDeclined();
            }
            // The pending state is read before setPresenter, which itself asks the real-time layer
            // for a change.
            m_sessionSignaling->sendChangePresenterResponse(current, !rtc->isPresenterChangePending());
        }
        // Also reached with no presenter, so an empty target ends the playing media as well.
        setPresenter(nullptr);
        m_mediaManager->stopPlayingAllMedia();
        return;
    }
    Session* session = m_sessions->sessionByUid(target);
    if (!session) {
        qWarning() << "session" << target << "requesting to be presenter, but not found in meeting";
        return;
    }
    // Without this check, a late removal request from a former presenter would fall through to
    // setPresenter(nullptr) and take down the one presenting now.
    if (!enable && session != current) {
        qWarning() << "Discarding remove presenter request by session" << target
                   << "as there isn't any presenter, or it's not current presenter";
        return;
    }
    // Moderator mode stops only new presenters: the current one may still repeat its request or
    // leave. The client gets a refusal and the display gets the name.
    if (enable && session != current && SettingsManager::instance()->moderatorMode()) {
        m_sessionSignaling->sendChangePresenterResponse(session, false);
        Q_EMIT presentRequestRejected(session->name());
        qWarning() << "Moderator mode is enabled."
                   << "Request for uuid" << target << "to become presenter rejected.";
        return;
    }
    // Read once, so the answer sent and the decision below agree. It holds for starting and
    // leaving alike.
    const bool success = !rtc->isPresenterChangePending();
    m_sessionSignaling->sendChangePresenterResponse(session, success);
    if (!success) {
        qWarning() << "There's a presenter change operation in progress."
                   << "Request for uuid" << target << (enable ? "become presenter" : "leave presenter") << "rejected.";
        return;
    }
    if (enable) {
        // The presenter goes in before the media stops: onStopMedia and onMediaStopped set the
        // meeting idle whenever m_presenter is null, so in the other order they would do so during
        // the handover.
        setPresenter(session);
        m_mediaManager->stopPlayingAllMedia();
        return;
    }
    // As with an empty target: leaving before the screen came on declines the invitation.
    if (m_invitationPending) {
        m_invitationPending = false;
        Q_EMIT invitationToPresentDeclined();
    }
    setPresenter(nullptr);
    m_mediaManager->stopPlayingAllMedia();
}

// Needs a connected viewer and a presenter; otherwise the request is logged and dropped. A request
// to stop viewing sends no drawings and only switches the view off.
void Meeting::onViewPresenter(QString uuid, bool view)
{
    Session* viewer = m_sessions->sessionByUid(uuid);
    if (!viewer) {
        qWarning() << "No exist a session with id" << uuid;
        return;
    }
    if (viewer->status() != Session::SessionConnected) {
        qWarning() << "Session" << viewer->name() << "who wants see the presenter is not in connected state, current state:"
                   << Session::statusText(viewer->status());
        return;
    }
    Session* current = presenter();
    if (!current) {
        qWarning() << "The presenter is null";
        return;
    }
    if (view) {
        // The viewer gets the drawings made before it looked.
        for (const QJsonObject& json : current->whiteBoardManager()->shapes()) {
            // Rebuilt from JSON for this one call and freed at the end of the pass, so the viewer
            // must not keep the pointer. JSON the factory cannot turn into a shape is skipped.
            const std::unique_ptr<ShapeModel> shape(ShapeFactory::instance().create(json));
            if (shape)
                viewer->notifyShapeAdded(shape.get(), 1.0, 1.0);
        }
    }
    // Checked after the drawings were sent, since those are what a whiteboard has to show;
    // returning earlier would leave the viewer with an empty board.
    if (current == m_sessions->whiteboardSession()) {
        qWarning() << "The presenter is the whiteboard, do nothing more";
        return;
    }
    viewer->setViewingPresenter(view);
}

void Meeting::onScreenEnable(QString id, bool enable)
{
    Session* session = m_sessions->sessionByUid(id);
    if (!session)
        return;
    // The invited presenter's screen coming on accepts the invitation. From then on, stopping is
    // an ordinary end and not a decline.
    if (enable && session == presenter() && m_invitationPending)
        m_invitationPending = false;
    session->setScreenEnabled(enable);
}

void Meeting::onCameraEnable(QString id, bool enable)
{
    Session* session = m_sessions->sessionByUid(id);
    if (!session)
        return;
    session->setCamEnabled(enable);
    // The room follows only the presenter's camera. The state is read back from the session, so
    // clients hear what it now holds. Lobby meetings send none, as in onPresenterChanged.
    if (session == presenter() && m_type != MeetingLobby)
        m_meetingSignaling->sendCameraStatus(session->uid(), session->camEnabled());
}

void Meeting::onScreenSize(QString id, QSize size)
{
    if (Session* session = m_sessions->sessionByUid(id))
        session->setSize(size);
}

void Meeting::onPresentMediaRequestRejected(QString from)
{
    // The display is given a name, so a sender that has already left the meeting produces no
    // notice.
    if (Session* session = m_sessions->sessionByUid(from))
        Q_EMIT presentRequestRejected(session->name());
}

void Meeting::onDataChannelRequestRejected(QString from)
{
    if (Session* session = m_sessions->sessionByUid(from))
        Q_EMIT dataChannelRequestRejected(session->name());
}

// ---- drawings ----

void Meeting::clearDrawings(Session* session)
{
    // The session must not be null; each caller checks that first.
    session->whiteboardClear();
    m_sessionSignaling->sendDrawingCleared(m_sessions->localSession(), session);
    // A cleared whiteboard no longer holds an idle meeting back.
    startResetTimerIfIdle();
}

// Null stands for the presenter; with no presenter either, nothing happens.
void Meeting::clearWhiteboard(Session* session)
{
    Session* target = session ? session : presenter();
    if (target)
        clearDrawings(target);
}

void Meeting::onClearReceived(QString id, QString from)
{
    Session* requester = m_sessions->sessionByUid(from);
    if (!requester)
        return;
    // Moderator mode still lets a client clear its own drawings (from equals id); clearing
    // another's is refused and shown on the display under the requester's name.
    if (from != id && SettingsManager::instance()->moderatorMode()) {
        Q_EMIT dataChannelRequestRejected(requester->name());
        qWarning() << "Moderator mode is enabled."
                   << "Request for uuid" << id << "to clear annotations rejected.";
        return;
    }
    Session* target = m_sessions->sessionByUid(id);
    // Covers a presenter that the lookup by uid does not find but whose uid was named.
    if (!target && presenter() && presenter()->uid() == id)
        target = presenter();
    if (target)
        target->whiteboardClear();
}

void Meeting::onShapeReceived(ShapeModel* shape, Session* shapeSender)
{
    // Ours from here: the presenter's board and the other sessions copy it.
    const std::unique_ptr<ShapeModel> owned(shape);
    Session* current = presenter();
    // A shape that arrives while nobody presents has no board to go to; it is freed on return.
    if (!shape || !current)
        return;
    // Both calls borrow the shape, which dies when this method returns, so neither may hold on to
    // the pointer.
    current->whiteboardAddShape(shape);
    m_sessions->relayShape(shape, shapeSender, current);
}

// A rotation drops the drawings without sending a size; onSizeChanged does both.
void Meeting::onRotationChanged(Session* session)
{
    if (session)
        clearDrawings(session);
}

void Meeting::onSizeChanged(Session* session)
{
    if (!session)
        return;
    clearDrawings(session);
    // Sent after the clearing, so clients hear that the old drawings are gone before they get the
    // new size.
    m_sessionSignaling->sendScreenSize(m_sessions->localSession(), session);
}

// ---- split view ----

void Meeting::sendPresentation(Session* session, const char* message, const char* quality)
{
    // Carries this meeting's id; onPresentationMessageReceived drops replies that name a different
    // one.
    m_sessionSignaling->sendPresentation(session, QLatin1String(message), m_id, QLatin1String(quality), true);
}

void Meeting::enableSplitView()
{
    // The status comes first because addSplitView turns sessions away until it is
    // MeetingSplitView.
    setStatus(MeetingSplitView);
    AnalyticsManager::instance()->trackEvent(qvanalytics::QVAnalyticsEvent::EnableGridView);
    m_splitView->setStatus(splitview::SplitViewManager::Enabled);
}

void Meeting::disableSplitView()
{
    m_splitView->disable();
    // Leaves other states alone: disabling while a presenter is shown keeps MeetingPresenting.
    if (m_status == MeetingSplitView)
        setStatus(MeetingIdle);
}

// The index and uid forms end here, so a failed lookup arrives as null and is only logged. Outside
// split view nothing is added, which also covers an acceptance that arrives after split view was
// closed.
void Meeting::addSplitView(Session* session)
{
    if (!session) {
        qDebug() << Q_FUNC_INFO << "Session is NULL";
        return;
    }
    if (m_status != MeetingSplitView) {
        qDebug() << Q_FUNC_INFO << "Can't add session" << session->uid()
                 << "To split view as meeting is not in split view status.";
        return;
    }
    AnalyticsManager::instance()->trackEvent(qvanalytics::QVAnalyticsEvent::ReceiverInviteToPresent);
    m_splitView->addSession(session);
}

void Meeting::addSplitView(int index)
{
    addSplitView(m_sessions->sessionAt(index));
}

void Meeting::addSplitView(const QString& uid)
{
    addSplitView(m_sessions->sessionByUid(uid));
}

// Keeps the same two conditions as adding, so a late "leave" from a client does nothing once split
// view is over.
void Meeting::removeSplitView(Session* session)
{
    if (!session) {
        qDebug() << Q_FUNC_INFO << "Session is NULL";
        return;
    }
    if (m_status != MeetingSplitView) {
        qDebug() << Q_FUNC_INFO << "Meeting not in split view";
        return;
    }
    m_splitView->removeSession(session);
}

void Meeting::removeSplitView(int index)
{
    removeSplitView(m_sessions->sessionAt(index));
}

void Meeting::removeSplitView(const QString& uid)
{
    removeSplitView(m_sessions->sessionByUid(uid));
}

// Unlike adding and removing, this does not look at the meeting status; the lookup result goes
// straight to the split view manager.
void Meeting::setSplitViewMaximizedSession(int index)
{
    m_splitView->setMaximizedSession(m_sessions->sessionAt(index));
}

void Meeting::setSplitViewMaximizedSession(const QString& uid)
{
    m_splitView->setMaximizedSession(m_sessions->sessionByUid(uid));
}

Session* Meeting::getSplitViewSession(int index) const
{
    SessionsFilterProxyModel* shown = m_splitView->sessionsIn();
    // The index counts only the sessions shown in split view and is mapped back to a row of the
    // full list. If rows 1 and 3 are shown in that order, index 1 maps to row 3. The default -1
    // gives an invalid index and so null.
    const QModelIndex row = shown->mapToSource(shown->index(index, 0));
    return row.isValid() ? m_sessions->sessionAt(row.row()) : nullptr;
}

void Meeting::onSplitViewStatusChanged()
{
    // No mode message goes out when the lobby mode setting is on.
    if (!SettingsManager::instance()->lobbyMode())
        m_sessionSignaling->sendPresentationMode(m_splitView->isEnabled(), nullptr);
}

void Meeting::onSessionSplitViewChanged(Session* session)
{
    if (!session)
        return;
    // The session's flag has already changed, so its new value picks the message: true sends
    // "invite", false sends "kick", both with low quality. With split view off the client is told
    // nothing, but the signal below is still emitted.
    if (m_splitView->isEnabled())
        sendPresentation(session, session->splitView() ? "invite" : "kick", kQualityLow);
    Q_EMIT sessionSplitViewChanged(session);
}

void Meeting::onSplitViewMaximizedSessionChanged(Session* oldSession, Session* newSession)
{
    // Going from A to B sends low to A and then high to B, so A is asked to step down first.
    if (oldSession)
        sendPresentation(oldSession, "video-quality", kQualityLow);
    // Without a new session the manager's current one is used; if that is null too, only the
    // lowering goes out.
    Session* maximized = newSession ? newSession : m_splitView->maximizedSession();
    if (maximized)
        sendPresentation(maximized, "video-quality", kQualityHigh);
}

void Meeting::onPresentationMessageReceived(QString id, QString message, QString meetingId)
{
    Session* session = m_sessions->sessionByUid(id);
    if (!session) {
        qDebug() << Q_FUNC_INFO << "Session" << id << "not in meeting";
        return;
    }
    // An answer to an invitation from an earlier meeting carries that meeting's id and is dropped
    // here.
    if (meetingId != m_id) {
        qDebug() << Q_FUNC_INFO << "Wrong meeting id:" << meetingId << ". Current meeting is:" << m_id;
        return;
    }
    // The flag is set when the receiver adds the session, so a client cannot bring itself into
    // split view by sending "accept" uninvited.
    if (!session->splitView()) {
        qDebug() << Q_FUNC_INFO << "Session" << id << "not invited to grid view. Skipping message.";
        return;
    }
    // Rejecting and leaving are handled alike, and any other text is only logged. Both paths still
    // go through the status check in the add and remove methods.
    if (message == QLatin1String("accept"))
        addSplitView(session);
    else if (message == QLatin1String("reject") || message == QLatin1String("leave"))
        removeSplitView(session);
    else
        qDebug() << Q_FUNC_INFO << "Message '" << message << "' not supported";
}

} // namespace nuvel
