// Split view over a real sessions model: slots, capacity, the maximized
// session and sessions that leave while shown (run under ASan).
#include "logcapture.h"
#include "meeting/session.h"
#include "meeting/sessionsmodel.h"
#include "meeting/splitviewmanager.h"

#include <QAbstractItemModelTester>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

using nuvel::Session;
using nuvel::SessionsModel;
using nuvel::splitview::SplitViewManager;

namespace {

// Records the argument of each mutePlayer() call in order, so a test can check how often the
// manager muted or unmuted a session as well as the final state.
class PlayerSession : public Session
{
public:
    using Session::Session;
    void mutePlayer(const bool& mute) override { mutes.append(mute); }
    QList<bool> mutes;
};

// Starts each test with five connected sessions, A to E, in the model and an enabled, empty split
// view. Five is one more than the four slots, so a full view still leaves a session to refuse.
class SplitViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* uid : {"A", "B", "C", "D", "E"}) {
            auto* session = new PlayerSession(QJsonObject{{"uid", uid}, {"name", uid}});
            // From here the model owns the session; the sessions list and at() only borrow the
            // pointers.
            model.addSession(session);
            session->setStatus(Session::SessionConnected);
            sessions.append(session);
        }
        manager.setStatus(SplitViewManager::Enabled);
    }

    PlayerSession* at(int i) { return sessions.at(i); }

    // The order of these members matters. The manager is built on the model and the testers on the
    // manager's two lists, and destruction runs in reverse, so nothing outlives what it observes.
    SessionsModel model;
    SplitViewManager manager{&model};
    // The testers watch both lists throughout a test and abort the run as soon as a row signal
    // disagrees with the list's content, even where the test itself checks only counts.
    QAbstractItemModelTester inTester{manager.sessionsIn(), QAbstractItemModelTester::FailureReportingMode::Fatal};
    QAbstractItemModelTester outTester{manager.sessionsOut(),
                                       QAbstractItemModelTester::FailureReportingMode::Fatal};
    QList<PlayerSession*> sessions;
};

// QML registers the pointer types in the program; plain tests do it here.
[[maybe_unused]] const int kSessionPointerType = qRegisterMetaType<Session*>();

} // namespace

TEST_F(SplitViewTest, FifthSessionIsRefused)
{
    for (int i = 0; i < 4; ++i)
        manager.addSession(at(i));
    // A session is in one list or the other: with four of the five shown, one is left outside.
    EXPECT_EQ(manager.sessionsIn()->numItems(), 4);
    EXPECT_EQ(manager.sessionsOut()->numItems(), 1);

    // Capturing starts after the four accepted sessions, so the message can only come from the
    // fifth.
    LogCapture log;
    manager.addSession(at(4));
    EXPECT_TRUE(log.contains("can't be added to list Maximum size 4 reached."));
    EXPECT_FALSE(at(4)->splitView());
    EXPECT_EQ(manager.sessionsIn()->numItems(), 4);
    // Index 3 is the last slot and still holds D; index 4 lies past the end and gives null.
    EXPECT_EQ(manager.getSessionInView(3), at(3));
    EXPECT_EQ(manager.getSessionInView(4), nullptr);
}

TEST_F(SplitViewTest, RefusalsAreLoggedAndChangeNothing)
{
    LogCapture log;
    manager.addSession(nullptr);
    EXPECT_TRUE(log.contains("Session is null"));

    // This session has a uid but was not added to the model, so it is membership that decides.
    Session stranger(QJsonObject{{"uid", "stranger"}});
    manager.addSession(&stranger);
    EXPECT_TRUE(log.contains("Session \"stranger\" not in meeting"));
    EXPECT_FALSE(stranger.splitView());

    manager.addSession(at(0));
    manager.addSession(at(0));
    EXPECT_TRUE(log.contains("already in split view."));
    manager.removeSession(at(1));
    EXPECT_TRUE(log.contains("Session \"B\" not in split view."));
    // Only A is shown. Maximizing B does not pull it into the view; the request is dropped and
    // nothing becomes maximized.
    manager.setMaximizedSession(at(1));
    EXPECT_EQ(manager.maximizedSession(), nullptr);

    manager.disable();
    EXPECT_FALSE(manager.isEnabled());
    manager.addSession(at(1));
    EXPECT_TRUE(log.contains("Not in split view mode"));
    EXPECT_FALSE(at(1)->splitView());
}

TEST_F(SplitViewTest, SlotsKeepTheOrderOfJoining)
{
    QSignalSpy removed(&manager, &SplitViewManager::sessionRemovedFromSplitView);
    manager.addSession(at(0));
    manager.addSession(at(1));
    manager.addSession(at(2));
    // Removing the middle session closes the gap: A, B, C becomes A, C, so C moves from slot 2 to
    // slot 1 and slot 2 becomes empty.
    manager.removeSession(at(1));
    EXPECT_EQ(manager.getSessionInView(0), at(0));
    EXPECT_EQ(manager.getSessionInView(1), at(2));
    EXPECT_EQ(manager.getSessionInView(2), nullptr);
    EXPECT_EQ(manager.getSessionInView(-1), nullptr);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).value<Session*>(), at(1));
    EXPECT_FALSE(at(1)->splitView());
}

TEST_F(SplitViewTest, MaximizingOneMutesTheOther)
{
    manager.addSession(at(0));
    manager.addSession(at(1));
    manager.setMaximizedSession(at(0));
    // Maximizing A may already have recorded calls; they are dropped so that only the switch to B
    // is counted.
    at(0)->mutes.clear();

    QSignalSpy changed(&manager, &SplitViewManager::maximizedSessionChanged);
    manager.setMaximizedSession(at(1));
    ASSERT_EQ(changed.count(), 1);
    // The signal carries the previous session first and the new one second.
    EXPECT_EQ(changed.at(0).at(0).value<Session*>(), at(0));
    EXPECT_EQ(changed.at(0).at(1).value<Session*>(), at(1));
    EXPECT_EQ(at(0)->mutes, QList<bool>{true});
    EXPECT_FALSE(at(0)->isMaximized());
    // B's list was not cleared beforehand, so a single false also shows that joining the view and
    // the maximizing of A left B's player alone.
    EXPECT_EQ(at(1)->mutes, QList<bool>{false});
    EXPECT_TRUE(at(1)->isMaximized());

    // Maximizing the session that is already maximized emits nothing, so the count stays at 1.
    manager.setMaximizedSession(at(1));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(SplitViewTest, MaximizedSessionLeavingSplitViewOrScreenIsReleased)
{
    manager.addSession(at(0));
    manager.addSession(at(1));
    QSignalSpy changed(&manager, &SplitViewManager::maximizedSessionChanged);

    // A client clears its own split-view flag.
    manager.setMaximizedSession(at(0));
    // The flag is changed on the session and not through the manager, which therefore has to
    // follow its sessions. The two signals are null to A from maximizing and A to null from this
    // line.
    at(0)->setSplitView(false);
    EXPECT_EQ(manager.maximizedSession(), nullptr);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).value<Session*>(), at(0));
    EXPECT_EQ(changed.at(1).at(1).value<Session*>(), nullptr);

    // The screen is switched on first so that switching it off below is a real change.
    at(1)->setScreenEnabled(true);
    manager.setMaximizedSession(at(1));
    at(1)->setScreenEnabled(false);
    EXPECT_EQ(manager.maximizedSession(), nullptr);
    EXPECT_FALSE(at(1)->isMaximized());
}

TEST_F(SplitViewTest, SwitchingTheModeStartsEmptyWithoutASignal)
{
    manager.addSession(at(0));
    manager.addSession(at(1));
    manager.setMaximizedSession(at(0));
    // The list is cleared and the spies are created after maximizing, so whatever they hold comes
    // from the mode switch.
    at(0)->mutes.clear();
    QSignalSpy changed(&manager, &SplitViewManager::maximizedSessionChanged);
    QSignalSpy status(&manager, &SplitViewManager::statusChanged);

    manager.setStatus(SplitViewManager::Disabled);
    EXPECT_EQ(status.count(), 1);
    EXPECT_EQ(manager.maximizedSession(), nullptr);
    // The maximized session is dropped silently and without a mute call. Code that mirrors it has
    // to reset on statusChanged, as maximizedSessionChanged does not fire here.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(at(0)->mutes.isEmpty());
    EXPECT_FALSE(at(0)->splitView());
    EXPECT_FALSE(at(1)->splitView());
    EXPECT_EQ(manager.getSessionInView(0), nullptr);

    // A client flag set while disabled is cleared when the mode comes on.
    at(2)->setSplitView(true);
    manager.setStatus(SplitViewManager::Enabled);
    EXPECT_FALSE(at(2)->splitView());
    EXPECT_EQ(manager.sessionsIn()->numItems(), 0);
}

TEST_F(SplitViewTest, DisconnectedSessionIsForgotten)
{
    manager.addSession(at(0));
    manager.addSession(at(1));
    manager.setMaximizedSession(at(0));
    QSignalSpy changed(&manager, &SplitViewManager::maximizedSessionChanged);

    // The manager must let go on close(), before the object is deleted, and B moves up into slot
    // 0.
    at(0)->close();
    EXPECT_EQ(manager.maximizedSession(), nullptr);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(1).value<Session*>(), nullptr);
    EXPECT_EQ(manager.getSessionInView(0), at(1));
    // No event loop runs here, so pending deleteLater() calls are carried out by hand. The slots
    // are read again afterwards, when a leftover pointer to A would be a dangling one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(manager.getSessionInView(0), at(1));
    EXPECT_EQ(manager.getSessionInView(1), nullptr);
    EXPECT_EQ(manager.sessionsIn()->numItems(), 1);
}

TEST(SplitViewTeardownTest, SessionsDestroyedWithTheirModelLeaveNoDanglingPointer)
{
    // Allocated on the heap so that it can be destroyed while the manager on the stack lives on.
    auto* model = new SessionsModel;
    SplitViewManager manager(model);
    manager.setStatus(SplitViewManager::Enabled);
    for (const char* uid : {"A", "B"}) {
        auto* session = new Session(QJsonObject{{"uid", uid}});
        model->addSession(session);
        manager.addSession(session);
    }
    manager.setMaximizedSession(manager.getSessionInView(1));
    QSignalSpy changed(&manager, &SplitViewManager::maximizedSessionChanged);
    QSignalSpy sessionsIn(&manager, &SplitViewManager::sessionsInChanged);

    // The meeting may drop its model first; the rows die as its children.
    delete model;
    EXPECT_EQ(manager.maximizedSession(), nullptr);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_GE(sessionsIn.count(), 1);
    EXPECT_EQ(manager.getSessionInView(0), nullptr);
    EXPECT_EQ(manager.getSessionInView(1), nullptr);
    // Nothing is compared here: the call has to get through without touching the deleted model or
    // its sessions.
    manager.setStatus(SplitViewManager::Disabled);
}

TEST(SplitViewWithoutModelTest, RefusesEverySession)
{
    // Without a model the mode can still be enabled, but no session counts as a member, so each
    // one is refused with the same message as a stranger.
    SplitViewManager manager(nullptr);
    manager.setStatus(SplitViewManager::Enabled);
    Session session(QJsonObject{{"uid", "x"}});
    LogCapture log;
    manager.addSession(&session);
    EXPECT_TRUE(log.contains("not in meeting"));
    EXPECT_EQ(manager.sessionsIn()->numItems(), 0);
}
