// The Google Cast and Miracast sessions over their real facades (services not
// started, so no client exists): status, muting at the start, closing, the
// factory's rows and the node words that set the kinds apart.
#include "casting/googlecast/googlecast.h"
#include "casting/miracast/miracast.h"
#include "logcapture.h"
#include "meeting/kinds/googlecastsession.h"
#include "meeting/kinds/miracastsession.h"
#include "meeting/kinds/sessionfactory.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using nuvel::GoogleCastSession;
using nuvel::MiracastSession;
using nuvel::Session;

namespace {

// The tests create sessions on local facades, emit facade signals by hand with matching and
// foreign ids, and compare getters, JSON nodes and captured log lines. The two kinds differ in
// timing: Google Cast requests are logged from another thread and have to be waited for, while the
// Miracast lines are read as soon as the call returns. They also differ in touchback and in which
// keys their nodes carry. The uid in each node is the client id its facade's signals must name.
const QJsonObject kCastNode {{"uid", "0a1b"}, {"name", "Laptop"}, {"deviceType", "googleCast"}};
const QJsonObject kMiracastNode {{"uid", "0a0b0c0d0e0f"}, {"name", "Tablet"}, {"deviceType", "miracast"}};

} // namespace

TEST(CastingKindsTest, AGoogleCastSessionIsConnectedMutedAndClosingDropsTheClient)
{
    googlecast::GoogleCast facade;
    // Capturing starts before the session is built, since construction is what requests the mute.
    LogCapture log;
    auto session = std::make_unique<GoogleCastSession>(kCastNode, &facade);
    EXPECT_EQ(session->status(), Session::SessionConnected);
    EXPECT_FALSE(session->presenterId().isNull());
    EXPECT_FALSE(session->touchbackControl());
    // Requests run on the service thread.
    EXPECT_TRUE(log.waitForCount("GoogleCastPrivate::onMuteClient", 1, std::chrono::seconds(10)));
    // Closing comes after the wait for the mute, so the mute has been handled before the kick is
    // requested.
    session->close();
    EXPECT_EQ(session->status(), Session::SessionDisconnected);
    EXPECT_TRUE(log.waitForCount("GoogleCastPrivate::onKickClient", 1, std::chrono::seconds(10)));
    EXPECT_TRUE(log.contains("GoogleCast::removeVideoSource"));
    // Read after the wait for the kick, so the absence covers the capture from construction
    // through closing.
    EXPECT_FALSE(log.contains("onUnmuteClient"));
}

TEST(CastingKindsTest, AMiracastSessionIsConnectedWithTouchbackMutedAndClosingDropsTheClient)
{
    miracast::MiraCast facade;
    LogCapture log;
    auto session = std::make_unique<MiracastSession>(kMiracastNode, &facade);
    EXPECT_EQ(session->status(), Session::SessionConnected);
    EXPECT_TRUE(session->touchbackControl());
    // The call's own line (not its lookup's), however the compiler spells the signature.
    const QRegularExpression muted(R"(MiraCast::muteClient\(const QString ?&\) "0a0b0c0d0e0f")");
    // Exactly one match and no wait: the mute must already be logged when the constructor returns,
    // and a second one would fail the test.
    EXPECT_EQ(log.messages().filter(muted).size(), 1);
    EXPECT_FALSE(log.contains("MiraCast::unmuteClient"));
    // Input has no way back to the source: accepted, nothing sent.
    session->sendMouseEvent(true, 1, 1, 0, false, 100, 50);
    session->sendKeyboardTextEvent(QStringLiteral("a"));
    session->close();
    EXPECT_EQ(session->status(), Session::SessionDisconnected);
    EXPECT_TRUE(log.contains("MiraCast::kickClient"));
    EXPECT_TRUE(log.contains("MiraCast::removeVideoSource"));
    session.reset();
    // The session is gone but the id still matches its node, so a connection left behind would
    // call into a deleted object. Returning normally is the whole check.
    Q_EMIT facade.clientRotationChanged(kMiracastNode.value("uid").toString(), 90);
}

TEST(CastingKindsTest, OnlyTheirOwnClientsSignalsChangeThem)
{
    googlecast::GoogleCast cast;
    miracast::MiraCast mira;
    GoogleCastSession castSession(kCastNode, &cast);
    MiracastSession miraSession(kMiracastNode, &mira);
    // Foreign ids go first, while both sessions still hold their starting values; after the
    // matching signals below, a rotation of 90 could no longer be told from a wrongly accepted
    // one.
    Q_EMIT cast.clientRotationChanged(QStringLiteral("other"), 90);
    Q_EMIT mira.clientSizeChanged(QStringLiteral("other"), QSize(1280, 720));
    EXPECT_EQ(castSession.rotation(), 0);
    // Only inequality is checked, so the test does not depend on the size a session starts with.
    EXPECT_NE(miraSession.size(), QSize(1280, 720));
    Q_EMIT cast.clientRotationChanged(QStringLiteral("0a1b"), 90);
    Q_EMIT cast.clientSurfaceRenderingChanged(QStringLiteral("0a1b"), true);
    Q_EMIT mira.clientSizeChanged(QStringLiteral("0a0b0c0d0e0f"), QSize(1280, 720));
    EXPECT_EQ(castSession.rotation(), 90);
    EXPECT_TRUE(castSession.surfaceRendering());
    EXPECT_EQ(miraSession.size(), QSize(1280, 720));
}

TEST(CastingKindsTest, NodesCarryTheirKindsWords)
{
    googlecast::GoogleCast cast;
    miracast::MiraCast mira;
    GoogleCastSession castSession(kCastNode, &cast);
    MiracastSession miraSession(kMiracastNode, &mira);
    struct Case {
        Session* session;
        const char* deviceType;
        bool touchback;
        bool teacherAndStatus;
    };
    // The two flags run opposite ways. For googleCast, touchback is false and teacherAndStatus
    // true, so "touchback-control" must be absent and "teacher" and "connection-status" present;
    // for miracast each of these is reversed.
    for (const Case& c : {Case {&castSession, "googleCast", false, true}, Case {&miraSession, "miracast", true, false}}) {
        const QJsonObject node = c.session->jsonNode();
        EXPECT_EQ(node.value("deviceType").toString(), c.deviceType);
        EXPECT_EQ(node.value("deviceOS").toString(), "unknown") << c.deviceType;
        EXPECT_EQ(node.value("mutedMic"), QJsonValue(true)) << c.deviceType;
        // Presence is checked apart from the value, because a missing key and a key set to false
        // mean different nodes but both read as false through toBool().
        EXPECT_EQ(node.contains("touchback-control"), c.touchback) << c.deviceType;
        if (c.touchback)
            EXPECT_EQ(node.value("touchback-control"), QJsonValue(true)) << c.deviceType;
        EXPECT_EQ(node.contains("teacher"), c.teacherAndStatus) << c.deviceType;
        EXPECT_EQ(node.contains("connection-status"), c.teacherAndStatus) << c.deviceType;
    }
}

TEST(CastingKindsTest, TheFactoryGivesEachKindItsStoredFacade)
{
    googlecast::GoogleCast cast;
    miracast::MiraCast mira;
    auto& factory = nuvel::SessionFactory::instance();
    factory.setGoogleCast(&cast);
    factory.setMiracast(&mira);
    // Declared after the facades, so the sessions are destroyed first and never outlive the facade
    // they were given.
    const std::unique_ptr<Session> castSession(factory.createSession(kCastNode));
    const std::unique_ptr<Session> miraSession(factory.createSession(kMiracastNode));
    // Both pointers are cleared before the first ASSERT, so that an early return cannot leave the
    // singleton factory holding facades that lived on this stack. The sessions already created
    // keep their connected status, and the idle check at the end relies on the cleared Google Cast
    // pointer.
    factory.setGoogleCast(nullptr);
    factory.setMiracast(nullptr);
    ASSERT_TRUE(qobject_cast<GoogleCastSession*>(castSession.get()));
    ASSERT_TRUE(qobject_cast<MiracastSession*>(miraSession.get()));
    EXPECT_EQ(castSession->status(), Session::SessionConnected);
    EXPECT_EQ(miraSession->status(), Session::SessionConnected);
    EXPECT_EQ(castSession->type(), Session::SessionTypeGoogleCast);
    EXPECT_EQ(miraSession->type(), Session::SessionTypeMiracast);

    // Without stored facades the sessions stay idle.
    const std::unique_ptr<Session> idle(factory.createSession(kCastNode));
    // The same node gave a connected session above, so the stored facade alone makes the
    // difference.
    EXPECT_EQ(idle->status(), Session::SessionIdle);
}
