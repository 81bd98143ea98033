// The AirPlay session over the real facade (service not started, so no client
// exists) and without a facade: status, muting, per-client signals, node words.
#include "casting/airplay/airplay.h"
#include "logcapture.h"
#include "meeting/kinds/airplaysession.h"
#include "meeting/kinds/sessionfactory.h"

#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using nuvel::AirplaySession;
using nuvel::Session;

namespace {

// Each test builds a session on kNode and emits the facade's signals directly, standing in for a
// client, then reads the result from the session's getters and its JSON node. Calls going the
// other way, from session to facade, are seen through the log lines that LogCapture collects. The
// node's uid is the client id that ties a facade signal to the session. Facades are declared
// before their sessions, so each session is destroyed while its facade still exists.
const QJsonObject kNode {{"uid", "192.0.2.7"}, {"name", "Phone"}, {"deviceType", "airplay"}};

} // namespace

TEST(AirplaySessionTest, WithoutAFacadeItStaysIdleAndClosesByStatusAlone)
{
    AirplaySession session(kNode, nullptr);
    EXPECT_EQ(session.status(), Session::SessionIdle);
    EXPECT_TRUE(session.presenterId().isNull());
    session.mutePlayer(false);
    EXPECT_EQ(session.getSource(QStringLiteral("screen")), nullptr);
    QSignalSpy status(&session, &Session::statusChanged);
    session.close();
    EXPECT_EQ(session.status(), Session::SessionDisconnected);
    // The spy was attached after construction, so both changes come from close(): an idle session
    // passes through one more status before it ends disconnected.
    EXPECT_EQ(status.count(), 2);
}

TEST(AirplaySessionTest, WithItsFacadeItIsConnectedMutedOnceAndClosingDropsTheClient)
{
    airplay::Airplay facade;
    // Must exist before the session, because the mute call counted below is made while the session
    // is being constructed.
    LogCapture log;
    auto session = std::make_unique<AirplaySession>(kNode, &facade);
    EXPECT_EQ(session->status(), Session::SessionConnected);
    EXPECT_FALSE(session->presenterId().isNull());
    EXPECT_EQ(log.count("Airplay::muteClient"), 1);
    EXPECT_FALSE(log.contains("Airplay::unmuteClient"));
    // No client yet: no source, whatever the label.
    EXPECT_EQ(session->getSource(QStringLiteral("screen")), nullptr);

    session->close();
    EXPECT_EQ(session->status(), Session::SessionDisconnected);
    EXPECT_TRUE(log.contains("Airplay::removeVideoSource"));
    // The facade no longer reaches a session that went.
    session.reset();
    // Nothing is expected after this emit: the check is that it returns. A connection still bound
    // to the destroyed session would run on freed memory.
    Q_EMIT facade.clientRotationChanged(QStringLiteral("192.0.2.7"), 90);
}

TEST(AirplaySessionTest, OnlyItsOwnClientsSignalsChangeIt)
{
    airplay::Airplay facade;
    AirplaySession session(kNode, &facade);
    struct Case {
        const char* clientId;
        bool applies;
    };
    for (const Case& c : {Case {"192.0.2.8", false}, Case {"192.0.2.7", true}}) {
        const QString id = QString::fromLatin1(c.clientId);
        Q_EMIT facade.clientRotationChanged(id, 90);
        Q_EMIT facade.clientSizeChanged(id, QSize(1280, 720));
        Q_EMIT facade.clientSurfaceRenderingChanged(id, true);
        EXPECT_EQ(session.rotation(), c.applies ? 90 : 0) << c.clientId;
        EXPECT_EQ(session.size() == QSize(1280, 720), c.applies) << c.clientId;
        EXPECT_EQ(session.surfaceRendering(), c.applies) << c.clientId;
    }
    // The qualified call runs the base class's jsonNode, bypassing the override; the rotation is
    // read there because the override's node has no "rotate" key.
    EXPECT_EQ(session.Session::jsonNode().value("rotate").toInt(), 90);
    LogCapture log;
    Q_EMIT facade.connectionTypeChanged(true);
    EXPECT_TRUE(log.contains("Unimplemented "));
}

TEST(AirplaySessionTest, NodeCarriesTheCastingWordsAndNoTouchback)
{
    airplay::Airplay facade;
    AirplaySession session(kNode, &facade);
    session.setSize(QSize(640, 360));
    const QJsonObject node = session.jsonNode();
    EXPECT_EQ(node.value("uid").toString(), "192.0.2.7");
    EXPECT_EQ(node.value("name").toString(), "Phone");
    EXPECT_EQ(node.value("width").toInt(), 640);
    EXPECT_EQ(node.value("height").toInt(), 360);
    EXPECT_EQ(node.value("deviceType").toString(), "airplay");
    EXPECT_EQ(node.value("deviceOS").toString(), "ios");
    // Compared as a QJsonValue because toBool() would also give false for a missing key, while an
    // undefined value does not equal QJsonValue(false).
    EXPECT_EQ(node.value("receiver"), QJsonValue(false));
    EXPECT_EQ(node.value("activeDisplay"), QJsonValue(false));
    EXPECT_EQ(node.value("viewingActiveDisplay"), QJsonValue(false));
    EXPECT_EQ(node.value("mutedMic"), QJsonValue(true));
    EXPECT_EQ(node.value("mutedScreen"), QJsonValue(false));
    EXPECT_EQ(node.value("presentation"), QJsonValue(false));
    EXPECT_EQ(node.value("teacher").toInt(), 0);
    EXPECT_EQ(node.value("connection-status").toInt(), int(Session::SessionConnected));
    EXPECT_FALSE(node.contains("touchback-control"));
    // The fourteen keys read above are the whole node, so an extra key fails here, and so does a
    // missing "teacher", which toInt() alone would report as 0.
    EXPECT_EQ(node.size(), 14);
}

TEST(AirplaySessionTest, TheFactoryGivesAirplayNodesTheStoredFacade)
{
    airplay::Airplay facade;
    auto& factory = nuvel::SessionFactory::instance();
    factory.setAirplay(&facade);
    const std::unique_ptr<Session> session(factory.createSession(kNode));
    // The factory is a process-wide singleton and the facade a local, so the pointer is taken back
    // before the first ASSERT, which could leave the test early and keep it dangling.
    factory.setAirplay(nullptr);
    ASSERT_TRUE(qobject_cast<AirplaySession*>(session.get()));
    EXPECT_EQ(session->status(), Session::SessionConnected);
    EXPECT_EQ(session->type(), Session::SessionTypeAirplay);
    EXPECT_EQ(session->parent(), nullptr);

    // "Airplay" is not the device type.
    LogCapture log;
    const std::unique_ptr<Session> plain(factory.createSession(QJsonObject {{"deviceType", "Airplay"}}));
    // Comparing meta-objects demands exactly Session; a qobject_cast would also accept any
    // subclass.
    EXPECT_EQ(plain->metaObject(), &Session::staticMetaObject);
    EXPECT_TRUE(log.contains("Unknown session type."));
}
