#pragma once

#include "meeting/sessionsfilterproxymodel.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace nuvel {

class Session;
class SessionsModel;

namespace splitview {

// Up to four sessions shown side by side, in the order they joined; one of
// them may be maximized, and only that one is heard. Sessions may leave the
// meeting while shown, so every pointer here is guarded and a disconnected or
// destroyed session is forgotten at once. GUI thread only.
class SplitViewManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(SplitViewManagerStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(nuvel::SessionsFilterProxyModel* sessionsIn READ sessionsIn NOTIFY sessionsInChanged)
    Q_PROPERTY(nuvel::SessionsFilterProxyModel* sessionsOut READ sessionsOut NOTIFY sessionsInChanged)
    Q_PROPERTY(nuvel::Session* maximizedSession READ maximizedSession WRITE setMaximizedSession NOTIFY
                   maximizedSessionChanged)
public:
    enum SplitViewManagerStatus { Disabled = 0, Enabled = 1 };
    Q_ENUM(SplitViewManagerStatus)

    SplitViewManager(SessionsModel* model, QObject* parent = nullptr);
    ~SplitViewManager() override;

    SplitViewManagerStatus status() const { return m_status; }
    // Switching the mode either way starts from an empty split view.
    void setStatus(const SplitViewManagerStatus& status);
    void disable();
    bool isEnabled() const { return m_status == Enabled; }

    void addSession(Session* session);
    void removeSession(Session* session);
    Session* maximizedSession() const { return m_maximizedSession.data(); }
    void setMaximizedSession(Session* session);
    Q_INVOKABLE nuvel::Session* getSessionInView(int index) const;
    void setSortByName(bool sortByName);

    SessionsFilterProxyModel* sessionsIn() { return &m_sessionsIn; }
    SessionsFilterProxyModel* sessionsOut() { return &m_sessionsOut; }

Q_SIGNALS:
    void statusChanged();
    void sessionsInChanged();
    void maximizedSessionChanged(nuvel::Session* oldSession = nullptr, nuvel::Session* newSession = nullptr);
    void sessionRemovedFromSplitView(nuvel::Session* session);

public Q_SLOTS:
    void onSplitViewChanged(nuvel::Session* session);
    void onScreenEnabledChanged(nuvel::Session* session);

private Q_SLOTS:
    void onSessionDisconnected(nuvel::Session* session);
    void onSessionDestroyed();

private:
    bool inMeeting(Session* session, const char* function) const;
    void watch(Session* session);

    int m_maxSessions = 4;
    SplitViewManagerStatus m_status = Disabled;
    QPointer<SessionsModel> m_sessionsModel; // the meeting's; not owned
    SessionsFilterProxyModel m_sessionsIn;
    SessionsFilterProxyModel m_sessionsOut;
    QPointer<Session> m_maximizedSession;
    bool m_hasMaximized = false; // tells a destroyed maximized session from none
    QList<QPointer<Session>> m_inView; // slot order
};

} // namespace splitview
} // namespace nuvel
