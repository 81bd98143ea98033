#pragma once

#include "meeting/sessionsfilterproxymodel.h"
#include "whiteboard/shapemodel.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QUuid>

namespace nuvel {

class Session;

// The meeting's sessions: the one owner of every session added, the list QML's
// attendee and split-view views show, and the hub that relays the sessions'
// signals to the meeting, split view and teachers. A session stops being a row
// when it reaches SessionDisconnected and is deleted on the next event-loop
// turn. GUI thread only; all connections are direct.
class SessionsModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(nuvel::Session* localSession READ localSession WRITE setLocalSession NOTIFY localSessionChanged)
    Q_PROPERTY(nuvel::Session* whiteboardSession READ whiteboardSession WRITE setWhiteboardSession NOTIFY
                   whiteboardSessionChanged)
    Q_PROPERTY(nuvel::SessionsFilterProxyModel* xmppSessions READ xmppSessions NOTIFY countChanged)
    Q_PROPERTY(nuvel::SessionsFilterProxyModel* webSocketSessions READ webSocketSessions NOTIFY countChanged)
public:
    enum Roles {
        UidRole = Qt::UserRole + 1,
        NameRole,
        TypeRole,
        OsRole,
        StatusRole,
        WebSocketRole,
        ColorRole,
        SizeRole,
        SelectedRole,
        ScreenEnabledRole, // change notices only; no data
        SplitViewRole,
        TeacherStatusRole
    };

    explicit SessionsModel(QObject* parent = nullptr);
    ~SessionsModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    // Takes ownership; the caller checks the uid is not there yet.
    void addSession(Session* session);
    // Moves the row with the higher index to the lower one; QML's drag relies on it.
    Q_INVOKABLE void move(int from, int to);
    QList<Session*> sessions() const { return m_sessions; }
    Session* sessionAt(const int& row) const;
    Session* sessionByUid(const QString& uid) const;
    bool containsUid(const QString& uid) const;
    QList<Session*> selectedSessions() const;
    void setSelectedAt(const int& row, const bool& selected);
    void closeSession(Session* session);
    void enableCameraTrackAll(const bool& enable);
    void mutePlayers(const bool& mute, const QString& uid);
    void stopViewingPresenter();
    void relayShape(ShapeModel* shape, Session* sender, Session* presenter);

    Session* localSession() const { return m_localSession.data(); }
    void setLocalSession(Session* session);
    Session* whiteboardSession() const { return m_whiteboardSession.data(); }
    void setWhiteboardSession(Session* session);
    SessionsFilterProxyModel* xmppSessions() { return &m_xmppSessions; }
    SessionsFilterProxyModel* webSocketSessions() { return &m_webSocketSessions; }

Q_SIGNALS:
    void sessionConnected(nuvel::Session* session);
    void sessionDisconnected(nuvel::Session* session);
    void sessionFailed(nuvel::Session* session);
    void sessionInitialized(nuvel::Session* session);
    void sessionClosed(nuvel::Session* session);
    void rotationChanged(nuvel::Session* session);
    void sizeChanged(nuvel::Session* session);
    void surfaceRenderingChanged(nuvel::Session* session);
    void splitViewChanged(nuvel::Session* session);
    void teacherStatusChanged(nuvel::Session* session);
    void screenEnabledChanged(nuvel::Session* session);
    void countChanged();
    void localSessionChanged();
    void whiteboardSessionChanged();
    void shapeReceived(ShapeModel* shape, nuvel::Session* shapeSender);
    void fileReceived(QString uid, QString fileId, QString file, unsigned char* data, int dataSize, bool eof,
                      bool cancel);
    void receiveFileProgress(QUuid fileId, uint sentBytes, uint totalBytes, QString fileName);
    void receiveFileCompleted(QUuid fileId);
    void receiveFileCanceled(QUuid fileId);
    void peerDataChannelOpened(int peerId, QString label, QString uid);
    void peerDataChannelClosed(int peerId, QString label, QString uid);
    void dataChannelRequestRejected(QString uid);

private:
    void onNameChanged(Session* session);
    void onStatusChanged(Session* session);
    void onRotationChanged(Session* session);
    void onSizeChanged(Session* session);
    void onSurfaceRenderingChanged(Session* session);
    void onSplitViewChanged(Session* session);
    void onScreenEnabledChanged(Session* session);
    void onTeacherStatusChanged(Session* session);
    void onShapeCreated(const ShapeModel* shape);
    void connectShapeReceived(Session* session);
    // A WebRTC client's file and data-channel signals, relayed as they are.
    void connectClientRelays(Session* session);
    void emitRowChanged(Session* session, int role);
    template <typename Action> void forEachConnected(Action action) const;

    QList<Session*> m_sessions; // Qt children of the model
    // Set by the meeting, which keeps them; the guards only avoid dangling reads.
    QPointer<Session> m_localSession;
    QPointer<Session> m_whiteboardSession;
    SessionsFilterProxyModel m_xmppSessions;
    SessionsFilterProxyModel m_webSocketSessions;
};

} // namespace nuvel
