/*
 * Keeps the split view in two forms: each session's splitView flag, which the two proxies filter
 * on, and m_inView, which gives the slot order. addSession and removeSession change m_inView first
 * and then the flag, whose signal comes back through the model to onSplitViewChanged, where the
 * proxies are refreshed and the views told. A session that leaves is dropped in
 * onSessionDisconnected, or in onSessionDestroyed if it is deleted without disconnecting first.
 */
#include "meeting/splitviewmanager.h"

#include "meeting/session.h"
#include "meeting/sessionsmodel.h"

#include <QDebug>

namespace nuvel {
namespace splitview {

SplitViewManager::SplitViewManager(SessionsModel* model, QObject* parent)
    : QObject(parent)
    , m_sessionsModel(model)
{
    m_sessionsIn.setSourceModel(model);
    m_sessionsIn.setFilterRole(SessionsModel::SplitViewRole);
    m_sessionsIn.setFilterValue(true);
    m_sessionsIn.sort(0, Qt::AscendingOrder);
    m_sessionsOut.setSourceModel(model);
    m_sessionsOut.setFilterRole(SessionsModel::SplitViewRole);
    m_sessionsOut.setFilterValue(false);
    m_sessionsOut.sort(0, Qt::AscendingOrder);
    if (model) {
        connect(model, &SessionsModel::splitViewChanged, this, &SplitViewManager::onSplitViewChanged);
        connect(model, &SessionsModel::screenEnabledChanged, this, &SplitViewManager::onScreenEnabledChanged);
        connect(model, &SessionsModel::sessionDisconnected, this, &SplitViewManager::onSessionDisconnected);
    }
}

SplitViewManager::~SplitViewManager()
{
    // Runs while the members and the model's connections are intact, so the sessions' flags are
    // cleared; it does nothing if the mode is already Disabled.
    setStatus(Disabled);
    if (m_sessionsModel)
        disconnect(m_sessionsModel, nullptr, this, nullptr);
    m_sessionsModel = nullptr;
}

void SplitViewManager::setStatus(const SplitViewManagerStatus& status)
{
    if (status == m_status)
        return;
    m_maximizedSession = nullptr;
    m_hasMaximized = false;
    if (m_sessionsModel) {
        // This is a copy, and every row is reset, not just those in m_inView. m_status changes
        // after the loop, so slots run from it still see the old mode.
        const QList<Session*> sessions = m_sessionsModel->sessions();
        for (Session* session : sessions)
            session->setSplitView(false);
    }
    m_inView.clear();
    m_status = status;
    Q_EMIT statusChanged();
}

void SplitViewManager::disable()
{
    setStatus(Disabled);
}

bool SplitViewManager::inMeeting(Session* session, const char* function) const
{
    if (!session) {
        qDebug() << function << "Session is null";
        return false;
    }
    // Membership goes by uid, not by pointer; once the model is destroyed no session passes.
    if (!m_sessionsModel || !m_sessionsModel->containsUid(session->uid())) {
        qDebug() << function << "Session" << session->uid() << "not in meeting";
        return false;
    }
    return true;
}

void SplitViewManager::watch(Session* session)
{
    // A session is watched when added and again when maximized; Qt::UniqueConnection keeps the
    // slot from being connected twice.
    connect(session, &QObject::destroyed, this, &SplitViewManager::onSessionDestroyed, Qt::UniqueConnection);
}

void SplitViewManager::addSession(Session* session)
{
    if (m_status != Enabled) {
        qDebug() << Q_FUNC_INFO << "Not in split view mode";
        return;
    }
    if (!inMeeting(session, Q_FUNC_INFO))
        return;
    if (session->splitView()) {
        qDebug() << Q_FUNC_INFO << "Session" << session->uid() << "already in split view.";
        return;
    }
    // With m_maxSessions at 4, a fourth session finds three rows and is let in; a fifth finds four
    // and is refused.
    if (m_sessionsIn.rowCount() >= m_maxSessions) {
        qDebug() << Q_FUNC_INFO << "Session" << session->uid() << "can't be added to list"
                 << "Maximum size" << m_maxSessions << "reached.";
        return;
    }
    m_inView.append(session);
    watch(session);
    session->setSplitView(true);
}

void SplitViewManager::removeSession(Session* session)
{
    if (!inMeeting(session, Q_FUNC_INFO))
        return;
    if (!session->splitView()) {
        qDebug() << Q_FUNC_INFO << "Session" << session->uid() << "not in split view.";
        return;
    }
    m_inView.removeAll(session);
    session->setSplitView(false);
    Q_EMIT sessionRemovedFromSplitView(session);
}

void SplitViewManager::setMaximizedSession(Session* session)
{
    if (session) {
        if (!inMeeting(session, Q_FUNC_INFO))
            return;
        if (!session->splitView()) {
            qDebug() << Q_FUNC_INFO << "Session" << session->uid() << "not in split view.";
            return;
        }
    }
    if (session == m_maximizedSession)
        return;
    // The new state is stored before either session is called, so slots reached from those calls
    // already see it. The old session is muted before the new one is unmuted, so they do not
    // overlap.
    Session* previous = m_maximizedSession.data();
    m_maximizedSession = session;
    m_hasMaximized = session != nullptr;
    if (previous) {
        previous->mutePlayer(true);
        previous->setMaximized(false);
    }
    if (session) {
        watch(session);
        session->mutePlayer(false);
        session->setMaximized(true);
    }
    Q_EMIT maximizedSessionChanged(previous, session);
}

Session* SplitViewManager::getSessionInView(int index) const
{
    // The index is a slot in m_inView, not a row of m_sessionsIn, which may be sorted by name.
    if (index < 0 || index >= m_inView.count())
        return nullptr;
    return m_inView.at(index).data();
}

void SplitViewManager::setSortByName(bool sortByName)
{
    m_sessionsIn.setSortByName(sortByName);
    m_sessionsOut.setSortByName(sortByName);
}

void SplitViewManager::onSplitViewChanged(Session* session)
{
    if (!inMeeting(session, Q_FUNC_INFO))
        return;
    if (!session->splitView() && session == m_maximizedSession)
        setMaximizedSession(nullptr);
    // The model emits splitViewChanged before dataChanged, so the proxies still hold the old
    // filtering here and must be refreshed before sessionsInChanged goes out.
    m_sessionsIn.invalidate();
    m_sessionsOut.invalidate();
    Q_EMIT sessionsInChanged();
}

void SplitViewManager::onScreenEnabledChanged(Session* session)
{
    if (!inMeeting(session, Q_FUNC_INFO))
        return;
    if (!session->screenEnabled() && session == m_maximizedSession)
        setMaximizedSession(nullptr);
}

void SplitViewManager::onSessionDisconnected(Session* session)
{
    // The row is gone already; the pointer stays valid until the event loop runs.
    const bool wasShown = m_inView.removeAll(session) > 0;
    // Unlike setMaximizedSession(nullptr), this does not touch the player's mute state. Clearing
    // both fields keeps onSessionDestroyed from announcing the same loss again.
    if (session && session == m_maximizedSession) {
        m_maximizedSession = nullptr;
        m_hasMaximized = false;
        session->setMaximized(false);
        Q_EMIT maximizedSessionChanged(session, nullptr);
    }
    if (wasShown)
        Q_EMIT sessionsInChanged();
}

void SplitViewManager::onSessionDestroyed()
{
    // The guards are null by now; drop the emptied slots.
    const bool wasShown = m_inView.removeAll(QPointer<Session>()) > 0;
    // The flag set with a null guard means the maximized session itself was destroyed; no old
    // pointer is passed on, as it would dangle.
    if (m_hasMaximized && !m_maximizedSession) {
        m_hasMaximized = false;
        Q_EMIT maximizedSessionChanged(nullptr, nullptr);
    }
    if (wasShown)
        Q_EMIT sessionsInChanged();
}

} // namespace splitview
} // namespace nuvel
