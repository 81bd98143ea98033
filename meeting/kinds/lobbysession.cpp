/*
 * Gives a lobby attendee a connected session that holds a real-time call for just as long as a
 * role needs one. After init() sets the status to connected, a call-up is passed to the base
 * class, which creates and accepts the call, if the attendee presents or is in split view. Losing
 * either role goes through closeCall(), and the call's end comes back to onCallStateChanged(),
 * which drops it. The session's status moves on at that point only if close() had already started
 * the ending.
 */
#include "meeting/kinds/lobbysession.h"

#include "rtc/qvrtc.h"

#include <QDebug>
#include <QMetaEnum>

namespace nuvel {

LobbySession::LobbySession(const QJsonObject& node, QObject* parent)
    : WebRTCSession(node, parent)
{
}

LobbySession::~LobbySession()
{
    qDebug() << Q_FUNC_INFO;
}

void LobbySession::init()
{
    // The base init may close the session when signaling is missing, so the status is tested
    // before it is raised to connected.
    WebRTCSession::init();
    // Lobby attendees wait for a role without a call: no connecting time-out.
    if (status() == SessionInitialized)
        setStatus(SessionConnected);
}

void LobbySession::close()
{
    WebRTCSession::close();
    // A call that has already ended may report no further state change, so the session's closing
    // is finished here.
    const QSharedPointer<qvrtc::Call> current = call();
    if (current && (current->state() == qvrtc::Call::Disconnected || current->state() == qvrtc::Call::Failed))
        setStatus(SessionDisconnected);
}

void LobbySession::setSplitView(const bool& splitView)
{
    WebRTCSession::setSplitView(splitView);
    setScreenEnabled(false);
    // The parameter hides the getter of the same name, hence this->.
    if (!this->splitView())
        closeCall();
}

void LobbySession::makingPresenter()
{
    qDebug() << Q_FUNC_INFO;
    // The presenter is named to the real-time layer once the attendee's call is up.
    Session::makingPresenter();
    setScreenEnabled(false);
}

void LobbySession::stopPresenter()
{
    WebRTCSession::stopPresenter();
    closeCall();
}

void LobbySession::notifyShapeAdded(const ShapeModel*, double, double) {}

void LobbySession::closeCall()
{
    if (const QSharedPointer<qvrtc::Call> current = call())
        qvrtc::QVRtc::instance()->closeCall(current);
}

void LobbySession::onCallStateChanged()
{
    const QSharedPointer<qvrtc::Call> current = call();
    if (!current) {
        qWarning() << Q_FUNC_INFO << "The Call doesn't exist.";
        return;
    }
    qDebug() << Q_FUNC_INFO << "state:" << QMetaEnum::fromType<qvrtc::Call::State>().valueToKey(current->state());
    switch (current->state()) {
    // The role may have gone while the call was connecting, so it is looked at again: a presenter
    // is announced, split view keeps the call, and without either it is closed.
    case qvrtc::Call::Connected:
        if (activeDisplay())
            qvrtc::QVRtc::instance()->setPresenter(current->callId(), nullptr);
        else if (!splitView())
            qvrtc::QVRtc::instance()->closeCall(current);
        break;
    case qvrtc::Call::Disconnected:
        // Dropping the call leaves a connected attendee connected; a later call-up can then create
        // a new call.
        dropCall();
        if (status() == SessionDisconnecting)
            setStatus(SessionDisconnected);
        break;
    case qvrtc::Call::Failed:
        qvrtc::QVRtc::instance()->closeCall(current);
        break;
    default:
        break;
    }
}

void LobbySession::onCallUpReceived(QUuid callId)
{
    if (!activeDisplay() && !splitView()) {
        qDebug() << Q_FUNC_INFO << "Call not accepted, session is neither presenter nor is in split view.";
        return;
    }
    WebRTCSession::onCallUpReceived(callId);
}

} // namespace nuvel
