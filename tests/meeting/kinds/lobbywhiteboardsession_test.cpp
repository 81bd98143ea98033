// The lobby and whiteboard session kinds on their own: the whiteboard's
// identity, node and presenter name; a lobby attendee's status and roles
// without a call (its calls are in the Chromium test).
#include "logcapture.h"
#include "meeting/kinds/lobbysession.h"
#include "meeting/kinds/sessionfactory.h"
#include "meeting/kinds/whiteboardsession.h"
#include "rtc/qvrtc.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

using nuvel::LobbySession;
using nuvel::Session;
using nuvel::WhiteboardSession;

namespace {

// The factory hands back a plain Session pointer, so the cast checks that "lobby" picked a
// LobbySession. Any other class gives an empty pointer, which is why each test asserts the result
// before using it. The caller owns the session.
std::unique_ptr<LobbySession> lobbyAttendee(const QString& uid)
{
    Session* made = nuvel::SessionFactory::instance().createSession(
        QJsonObject {{"uid", uid}, {"name", uid + " guest"}, {"deviceType", "lobby"}});
    return std::unique_ptr<LobbySession>(qobject_cast<LobbySession*>(made));
}

} // namespace

TEST(WhiteboardSessionTest, AConnectedBoardUnderABracedUuidThatPresentsUnderThatUuid)
{
    WhiteboardSession board;
    WhiteboardSession other;
    // The braced form that QUuid::toString() gives by default: 8-4-4-4-12 lower-case hex digits
    // with hyphens, 36 characters, and 38 with the braces.
    const QRegularExpression braced(QStringLiteral("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$"));
    EXPECT_TRUE(braced.match(board.uid()).hasMatch()) << board.uid().toStdString();
    // Both boards are alive at once, so equal uids would mean an id shared by the class and not
    // one made per object.
    EXPECT_NE(board.uid(), other.uid());
    EXPECT_EQ(board.name(), QStringLiteral("Whiteboard"));
    EXPECT_EQ(board.type(), Session::SessionTypeWhiteboard);
    EXPECT_EQ(board.os(), Session::SessionOSWindows);
    EXPECT_EQ(board.status(), Session::SessionConnected);
    EXPECT_TRUE(board.screenEnabled());
    ASSERT_TRUE(QGuiApplication::primaryScreen());
    EXPECT_EQ(board.size(), QGuiApplication::primaryScreen()->geometry().size());

    const QSize size = board.size();
    // The whole object is compared, so a key that is added, dropped or renamed fails here as well
    // as a wrong value. Width and height come from the board because the screen differs between
    // machines; connection-status 2 goes with the SessionConnected checked above.
    const QJsonObject expected {{"uid", board.uid()},
                                {"name", "Whiteboard"},
                                {"width", size.width()},
                                {"height", size.height()},
                                {"deviceType", "whiteboard"},
                                {"deviceOS", "windows"},
                                {"receiver", false},
                                {"activeDisplay", false},
                                {"marquelVersion", ""},
                                {"screenLabel", ""},
                                {"cameraLabel", ""},
                                {"audioLabel", ""},
                                {"mutedScreen", false},
                                {"mutedMic", false},
                                {"touchback-control", false},
                                {"viewingActiveDisplay", false},
                                {"presentation", false},
                                {"connection-status", 2}};
    EXPECT_EQ(board.jsonNode(), expected);

    // Nothing else holds the facade, so the change applies at once.
    LogCapture log;
    // The spy has to exist before makingPresenter(), as it counts only what is emitted after its
    // construction.
    QSignalSpy changed(qvrtc::QVRtc::instance(), &qvrtc::QVRtc::presenterChanged);
    board.makingPresenter();
    EXPECT_TRUE(board.activeDisplay());
    EXPECT_TRUE(board.jsonNode().value("activeDisplay").toBool());
    EXPECT_EQ(changed.count(), 1);
    // QDebug prints a QUuid as QUuid("{...}") and the uid already has its braces, so one match
    // shows that the presenter was named by the UUID parsed from the uid.
    EXPECT_EQ(log.count(QStringLiteral("QUuid(\"%1\")").arg(board.uid())), 1) << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.count("New presenter:"), 1);

    board.stopPresenter();
    EXPECT_FALSE(board.activeDisplay());
    // The facade is one object for the whole process. Without this the board would stay its
    // presenter after the test has destroyed it.
    qvrtc::QVRtc::instance()->clearPresenter();
}

TEST(LobbySessionTest, ConnectedAtInitAndStillConnectedPastTheConnectingTimeOut)
{
    const auto attendee = lobbyAttendee("guest-a");
    ASSERT_TRUE(attendee);
    // Set before init() so that the short limit is in place when the session starts; the 400 ms
    // wait below then runs four times past it.
    attendee->setConnectingTimeout(100);
    QSignalSpy status(attendee.get(), &Session::statusChanged);
    attendee->init();
    EXPECT_EQ(attendee->status(), Session::SessionConnected);
    QTest::qWait(400);
    EXPECT_EQ(attendee->status(), Session::SessionConnected);
    // Counted over init() and the wait together: a time-out that dropped the connection would add
    // a third change.
    EXPECT_EQ(status.count(), 2); // Initialized, then Connected
    EXPECT_EQ(attendee->jsonNode().value("connection-status").toInt(), 2);

    attendee->close();
    EXPECT_EQ(attendee->status(), Session::SessionDisconnected);
}

TEST(LobbySessionTest, ARoleTurnsTheScreenOffAndOnlyARoleLetsACallUpThrough)
{
    const auto attendee = lobbyAttendee("guest-b");
    ASSERT_TRUE(attendee);
    attendee->init();
    // Turned on first, so that finding it off later can only be the work of the role.
    attendee->setScreenEnabled(true);

    LogCapture log;
    // The attendee has no role yet, so the call id does not matter: the request is turned down
    // before a call object exists and leaves one warning.
    attendee->onCallUpReceived(QUuid::createUuid());
    EXPECT_EQ(attendee->call(), nullptr);
    EXPECT_EQ(log.count("Call not accepted, session is neither presenter nor is in split view."), 1);

    // Made presenter: no presenter is named before its call is up.
    attendee->makingPresenter();
    EXPECT_TRUE(attendee->activeDisplay());
    EXPECT_FALSE(attendee->screenEnabled());
    // Unlike the whiteboard, which is named at once, the attendee gets its role here while the
    // naming stays out.
    EXPECT_EQ(log.count("New presenter:"), 0);

    // The name stopPresenter is overloaded: the form without arguments is called below, and the
    // one with a QString is the signal, so qOverload has to pick it. Its argument is the
    // attendee's uid.
    QSignalSpy stopped(attendee.get(), qOverload<QString>(&nuvel::WebRTCSession::stopPresenter));
    attendee->stopPresenter();
    EXPECT_FALSE(attendee->activeDisplay());
    ASSERT_EQ(stopped.count(), 1);
    EXPECT_EQ(stopped.at(0).at(0).toString(), QStringLiteral("guest-b"));

    // The presenter role has just turned the screen off. It goes on again so that the split view
    // role is seen to turn it off by itself.
    attendee->setScreenEnabled(true);
    attendee->setSplitView(true);
    EXPECT_TRUE(attendee->splitView());
    EXPECT_FALSE(attendee->screenEnabled());
    attendee->setSplitView(false);
    EXPECT_FALSE(attendee->splitView());
    // Call states are never its status.
    EXPECT_EQ(attendee->status(), Session::SessionConnected);
}
