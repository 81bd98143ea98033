/*
 * Turns each session's signals into row changes and signals of the model's own. addSession appends
 * the row and connects the session; from then on the handlers announce its changes. Only
 * onStatusChanged takes rows out, so closeSession just asks the session to close and leaves the
 * row to the status signal. Calls meant for the whole meeting go through forEachConnected, which
 * leaves out sessions that are not connected.
 */
#include "meeting/sessionsmodel.h"

#include "meeting/session.h"
#include "signaling/signalingvocabulary.h"

#include <QDebug>

namespace nuvel {

SessionsModel::SessionsModel(QObject* parent)
    : QAbstractListModel(parent)
{
    // Both proxies show this same list, split by webSocket(): false goes to m_xmppSessions, true
    // to m_webSocketSessions. The list is still empty here; later rows reach them through the
    // model's insert signals.
    m_xmppSessions.setSourceModel(this);
    m_xmppSessions.setFilterRole(WebSocketRole);
    m_xmppSessions.setFilterValue(false);
    m_webSocketSessions.setSourceModel(this);
    m_webSocketSessions.setFilterRole(WebSocketRole);
    m_webSocketSessions.setFilterValue(true);
}

SessionsModel::~SessionsModel() = default;

int SessionsModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children.
    return parent.isValid() ? 0 : m_sessions.count();
}

QVariant SessionsModel::data(const QModelIndex& index, int role) const
{
    const Session* session = sessionAt(index.row());
    if (!session)
        return QVariant();
    switch (role) {
    case UidRole: return session->uid();
    case NameRole: return session->name();
    case TypeRole: return int(session->type());
    case OsRole: return int(session->os());
    case StatusRole: return int(session->status());
    case WebSocketRole: return session->webSocket();
    case ColorRole: return session->color();
    case SizeRole: return session->size();
    case SelectedRole: return session->selected();
    case SplitViewRole: return session->splitView();
    case TeacherStatusRole: return int(session->teacherStatus());
    default: return QVariant();
    }
}

bool SessionsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The pointer stays usable after the switch even when setStatus ends the session, because
    // onStatusChanged deletes it with deleteLater and not at once.
    Session* session = sessionAt(index.row());
    if (!session)
        return false;
    switch (role) {
    case NameRole: session->setName(value.toString()); break;
    case StatusRole: session->setStatus(Session::SessionStatus(value.toInt())); break;
    case ColorRole: session->setColor(value.toString()); break;
    case SizeRole: session->setSize(value.toSize()); break;
    case SelectedRole: session->setSelected(value.toBool()); break;
    case SplitViewRole: session->setSplitView(value.toBool()); break;
    case TeacherStatusRole: session->setTeacherStatus(value.toInt()); break;
    default: break;
    }
    // A status change may have removed the row; never announce a stale index.
    emitRowChanged(session, role);
    return true;
}

QHash<int, QByteArray> SessionsModel::roleNames() const
{
    // Several role names are words of the signalling vocabulary, spelled there once.
    namespace Key = signaling::Key;
    return {
        {UidRole, Key::Uid},
        {NameRole, Key::Name},
        {TypeRole, Key::Type},
        {OsRole, "os"},
        {StatusRole, Key::Status},
        {WebSocketRole, Key::WebSocket},
        {ColorRole, "color"},
        {SizeRole, Key::Size},
        {SelectedRole, Key::Selected},
        {SplitViewRole, "splitView"},
        {TeacherStatusRole, "teacherStatus"},
    };
}

// The row is in place before any signal is connected, so a handler can find it with indexOf. With
// three sessions present the new one becomes row 3. A null session is ignored.
void SessionsModel::addSession(Session* session)
{
    if (!session)
        return;
    const int row = m_sessions.count();
    beginInsertRows(QModelIndex(), row, row);
    m_sessions.append(session);
    session->setParent(this);
    endInsertRows();

    // Each connection carries its session: sender() walks every connection to
    // the model, which made each update cost grow with the rows.
    const auto relay = [this, session](auto signal, void (SessionsModel::*handler)(Session*)) {
        // The model is the context object of these connections, so the wildcard disconnect in
        // onStatusChanged removes the lambdas too.
        connect(session, signal, this, [this, session, handler] { (this->*handler)(session); });
    };
    relay(&Session::nameChanged, &SessionsModel::onNameChanged);
    relay(&Session::statusChanged, &SessionsModel::onStatusChanged);
    relay(&Session::rotationChanged, &SessionsModel::onRotationChanged);
    relay(&Session::sizeChanged, &SessionsModel::onSizeChanged);
    relay(&Session::surfaceRenderingChanged, &SessionsModel::onSurfaceRenderingChanged);
    relay(&Session::splitViewChanged, &SessionsModel::onSplitViewChanged);
    relay(&Session::screenEnabledChanged, &SessionsModel::onScreenEnabledChanged);
    relay(&Session::teacherStatusChanged, &SessionsModel::onTeacherStatusChanged);
    connectShapeReceived(session);
    connectClientRelays(session);
    connect(session, &Session::shapeCreated, this, &SessionsModel::onShapeCreated);

    Q_EMIT countChanged();
}

void SessionsModel::connectClientRelays(Session* session)
{
    // The WebRTC session class lives in a layer above this model, so its
    // signals are found by name; other sessions have none of them.
    static const char* const kRelays[][2] = {
        {SIGNAL(receiveFileProgress(QUuid, uint, uint, QString)), SIGNAL(receiveFileProgress(QUuid, uint, uint, QString))},
        {SIGNAL(receiveFileCompleted(QUuid)), SIGNAL(receiveFileCompleted(QUuid))},
        {SIGNAL(receiveFileCanceled(QUuid)), SIGNAL(receiveFileCanceled(QUuid))},
        {SIGNAL(peerDataChannelOpened(int, QString, QString)), SIGNAL(peerDataChannelOpened(int, QString, QString))},
        {SIGNAL(peerDataChannelClosed(int, QString, QString)), SIGNAL(peerDataChannelClosed(int, QString, QString))},
        {SIGNAL(dataChannelRequestRejected(QString)), SIGNAL(dataChannelRequestRejected(QString))},
    };
    if (!session->isWebRtcClient())
        return;
    // Looking each signal up first avoids a failed connect and its warning.
    // SIGNAL(receiveFileCompleted(QUuid)) gives "2receiveFileCompleted(QUuid)"; skipping the first
    // character leaves the signature indexOfSignal expects, and normalizedSignature strips the
    // blanks after the commas of longer ones.
    const QMetaObject* meta = session->metaObject();
    for (const auto& relay : kRelays) {
        // SIGNAL() prefixes a code digit to the signature.
        if (meta->indexOfSignal(QMetaObject::normalizedSignature(relay[0] + 1).constData()) >= 0)
            connect(session, relay[0], this, relay[1]);
    }
}

void SessionsModel::move(int from, int to)
{
    const int count = m_sessions.count();
    if (from < 0 || to < 0 || from >= count || to >= count)
        return;
    // Direction does not matter: move(1, 3) and move(3, 1) both take row 3 to row 1. Moving only
    // upwards lets beginMoveRows and QList::move share one destination index; a downward move
    // would need one more for beginMoveRows. When both rows are equal, beginMoveRows returns false
    // and nothing changes.
    const int source = qMax(from, to);
    const int destination = qMin(from, to);
    if (!beginMoveRows(QModelIndex(), source, source, QModelIndex(), destination))
        return;
    m_sessions.move(source, destination);
    endMoveRows();
}

Session* SessionsModel::sessionAt(const int& row) const
{
    // An invalid QModelIndex has row -1, so data and setData get null from here and need no check
    // of their own.
    if (row < 0 || row >= m_sessions.count())
        return nullptr;
    return m_sessions.at(row);
}

Session* SessionsModel::sessionByUid(const QString& uid) const
{
    for (Session* session : m_sessions)
        if (session->uid() == uid)
            return session;
    return nullptr;
}

bool SessionsModel::containsUid(const QString& uid) const
{
    return sessionByUid(uid) != nullptr;
}

QList<Session*> SessionsModel::selectedSessions() const
{
    QList<Session*> selected;
    for (Session* session : m_sessions) {
        // A session on its way out can still be a row with its selected flag set, so its status is
        // checked as well.
        const auto status = session->status();
        if (session->selected() && status != Session::SessionDisconnecting && status != Session::SessionDisconnected)
            selected.append(session);
    }
    return selected;
}

void SessionsModel::setSelectedAt(const int& row, const bool& selected)
{
    if (!setData(index(row), selected, SelectedRole))
        qWarning() << Q_FUNC_INFO << "Model data not set: " << row << selected << int(SelectedRole);
}

// The row is not removed here: onStatusChanged does that once the session reports
// SessionDisconnected. A session already on its way out, or not in the list, is left alone.
void SessionsModel::closeSession(Session* session)
{
    if (!session || session->status() == Session::SessionDisconnecting
        || session->status() == Session::SessionDisconnected)
        return;
    if (!m_sessions.contains(session))
        return;
    session->setWhiteboard(nullptr);
    session->close();
}

template <typename Action> void SessionsModel::forEachConnected(Action action) const
{
    // A copy: an action may end a session and so change the rows.
    const QList<Session*> sessions = m_sessions;
    // The status is read at each turn, so a session ended by an earlier action is skipped; its
    // pointer is still valid because deletion waits for the event loop. Sessions added by an
    // action are not visited.
    for (Session* session : sessions)
        if (session->status() == Session::SessionConnected)
            action(session);
}

void SessionsModel::enableCameraTrackAll(const bool& enable)
{
    forEachConnected([&](Session* session) { session->enableCameraTrack(enable); });
}

void SessionsModel::mutePlayers(const bool& mute, const QString& uid)
{
    // The session with this uid gets the opposite of the others: with mute true it alone is
    // unmuted, with mute false it alone is muted. If no uid matches, all connected sessions get
    // the same value.
    forEachConnected([&](Session* session) { session->mutePlayer(session->uid() == uid ? !mute : mute); });
}

void SessionsModel::stopViewingPresenter()
{
    forEachConnected([](Session* session) { session->setViewingPresenter(false); });
}

void SessionsModel::relayShape(ShapeModel* shape, Session* sender, Session* presenter)
{
    // The presenter only gates the relay: without one nothing is sent, and it is notified like any
    // other connected session unless it is the sender.
    if (!shape || !sender || !presenter)
        return;
    forEachConnected([&](Session* session) {
        if (session != sender)
            session->notifyShapeAdded(shape, 1.0, 1.0);
    });
}

void SessionsModel::setLocalSession(Session* session)
{
    if (m_localSession == session)
        return;
    // The shapeReceived lambda has no stored connection handle, so it is removed by dropping every
    // connection from the old session to the model.
    if (m_localSession)
        disconnect(m_localSession, nullptr, this, nullptr);
    m_localSession = session;
    if (session)
        connectShapeReceived(session);
    Q_EMIT localSessionChanged();
}

void SessionsModel::setWhiteboardSession(Session* session)
{
    if (m_whiteboardSession == session)
        return;
    if (m_whiteboardSession)
        disconnect(m_whiteboardSession, nullptr, this, nullptr);
    m_whiteboardSession = session;
    if (session)
        connect(session, &Session::shapeCreated, this, &SessionsModel::onShapeCreated);
    Q_EMIT whiteboardSessionChanged();
}

void SessionsModel::connectShapeReceived(Session* session)
{
    // The signal carries only the shape, so the lambda adds the session it came from.
    connect(session, &Session::shapeReceived, this,
            [this, session](ShapeModel* shape) { Q_EMIT shapeReceived(shape, session); });
}

void SessionsModel::emitRowChanged(Session* session, int role)
{
    // Rows shift with moves and removals, so the row is looked up for each change; a session no
    // longer listed announces nothing.
    const int row = m_sessions.indexOf(session);
    if (row < 0)
        return;
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed, {role});
}

void SessionsModel::onNameChanged(Session* session)
{
    emitRowChanged(session, NameRole);
}

void SessionsModel::onStatusChanged(Session* session)
{
    // On SessionDisconnected the order matters: dataChanged goes out while the row still exists,
    // then the row is removed, then the connections. Listeners of sessionDisconnected therefore
    // get a live session that is no longer in the list.
    const int row = m_sessions.indexOf(session);
    if (row >= 0) {
        emitRowChanged(session, StatusRole);
        if (session->status() == Session::SessionDisconnected) {
            beginRemoveRows(QModelIndex(), row, row);
            m_sessions.removeAt(row);
            endRemoveRows();
            Q_EMIT countChanged();
        }
    }

    switch (session->status()) {
    case Session::SessionDisconnected:
        disconnect(session, nullptr, this, nullptr);
        session->deleteLater();
        Q_EMIT sessionDisconnected(session);
        break;
    case Session::SessionConnected: Q_EMIT sessionConnected(session); break;
    case Session::SessionInitialized: Q_EMIT sessionInitialized(session); break;
    case Session::SessionFailed: Q_EMIT sessionFailed(session); break;
    case Session::SessionClosed: Q_EMIT sessionClosed(session); break;
    case Session::SessionIdle:
    case Session::SessionConnecting:
    case Session::SessionDisconnecting: break;
    }
}

void SessionsModel::onRotationChanged(Session* session)
{
    Q_EMIT rotationChanged(session);
}

void SessionsModel::onSizeChanged(Session* session)
{
    Q_EMIT sizeChanged(session);
}

void SessionsModel::onSurfaceRenderingChanged(Session* session)
{
    Q_EMIT surfaceRenderingChanged(session);
}

void SessionsModel::onSplitViewChanged(Session* session)
{
    Q_EMIT splitViewChanged(session);
    emitRowChanged(session, SplitViewRole);
}

void SessionsModel::onScreenEnabledChanged(Session* session)
{
    Q_EMIT screenEnabledChanged(session);
    emitRowChanged(session, ScreenEnabledRole);
}

void SessionsModel::onTeacherStatusChanged(Session* session)
{
    Q_EMIT teacherStatusChanged(session);
    emitRowChanged(session, TeacherStatusRole);
}

// Serves the whiteboard session as well as the rows. Unlike relayShape it leaves nobody out, so
// the creator is notified too if it is a connected row.
void SessionsModel::onShapeCreated(const ShapeModel* shape)
{
    forEachConnected([&](Session* session) { session->notifyShapeAdded(shape, 1.0, 1.0); });
}

} // namespace nuvel
