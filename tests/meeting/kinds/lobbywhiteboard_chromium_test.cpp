// Headless Chromium pages in a real meeting: a lobby attendee whose call
// follows its roles, and a client that receives the strokes drawn on the
// whiteboard session's canvas (a canvas in a real window) as pen records.
#include "canvastools.h"
#include "logcapture.h"
#include "meeting/kinds/lobbysession.h"
#include "signaling/signalinginterfaceprivate.h"
#include "webrtcclientfixture.h"
#include "whiteboard/quivratypes.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

using nuvel::LobbySession;
using nuvel::Meeting;
using nuvel::Session;
using nuvel::WebRTCSession;

namespace {

const int kShapeMetaType = qRegisterMetaType<const ShapeModel*>("const ShapeModel*");

const QString kOracle = QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/input_records.py");

QJsonObject decodedRecord(const QString& hex)
{
    QProcess oracle;
    oracle.start(QStringLiteral("/usr/bin/python3"), {kOracle, "decode", hex});
    oracle.waitForFinished(30000);
    return QJsonDocument::fromJson(oracle.readAllStandardOutput()).object();
}

// Lines naming the facade's new presenter with that id.
int presenterLines(const LogCapture& log, const QUuid& id)
{
    int count = 0;
    for (const QString& message : log.messages())
        count += message.contains(QLatin1String("New presenter:")) && message.contains(id.toString());
    return count;
}

// Lobby members reach a lobby meeting through the cloud. In its place the
// local server carries their messages, and the meeting is reported created
// as the cloud reports it.
class CloudStandInMessenger : public nuvel::LocalServerMessenger
{
public:
    using nuvel::LocalServerMessenger::init;
    bool init(QJsonObject) override
    {
        if (!startLocalServer())
            return false;
        Q_EMIT meetingCreated(QStringLiteral("482913"), QStringLiteral("5f0c"), QString(), QString(), 2);
        return true;
    }
};

class LobbyWhiteboardChromiumTest : public WebRTCClientFixture
{
protected:
    static void SetUpTestSuite()
    {
        // The canvas makes its dump folder under the documents folder.
        static QTemporaryDir home;
        qputenv("HOME", home.path().toLocal8Bit());
        WebRTCClientFixture::SetUpTestSuite();
    }

    static int received(ChromiumPeer& page, const QString& subject)
    {
        int count = 0;
        for (const QJsonObject& message : page.events("message"))
            count += message.value("subject").toString() == subject;
        return count;
    }

    void TearDown() override
    {
        WebRTCClientFixture::TearDown();
        nuvel::SettingsManager::instance()->setLobbyMode(false);
    }

    // The fixture's normal meeting gives way to a lobby meeting.
    bool startLobbyMeeting()
    {
        nuvel::SignalingInterfacePrivate::shutdown();
        meeting.reset();
        nuvel::SignalingInterfacePrivate::setMessengerFactory([] { return std::make_unique<CloudStandInMessenger>(); });
        nuvel::SettingsManager::instance()->setLobbyMode(true);
        meeting = std::make_unique<Meeting>();
        if (!startMeeting() || meeting->type() != Meeting::MeetingLobby)
            return false;
        // With the setting on, the receiver answers only to its cloud address;
        // off again, the meeting stays a lobby meeting until it restarts and
        // answers to the local address the pages use.
        nuvel::SettingsManager::instance()->setLobbyMode(false);
        return true;
    }

    // Registered and joined as a lobby attendee.
    LobbySession* joinLobby(ChromiumPeer& page, const QString& uid)
    {
        if (!waitFor([&] { return hasEvent(page, "registered"); }, 60000))
            return nullptr;
        page.command("connect");
        if (!waitFor([&] { return sessionOf(uid) != nullptr; }, 30000))
            return nullptr;
        return qobject_cast<LobbySession*>(sessionOf(uid));
    }

    // Calls up and waits until the call is connected.
    bool callUp(ChromiumPeer& page, LobbySession* attendee)
    {
        const int accepted = received(page, "accept-call");
        page.command("call-up");
        if (!waitFor([&] { return received(page, "accept-call") > accepted && attendee->call(); }, 30000))
            return false;
        InteropAnswerer::addLoopbackAddress(attendee->call()->peerForTesting()->pipeline()->webrtcbin());
        return waitFor([&] { return attendee->call() && attendee->call()->state() == qvrtc::Call::Connected; }, 60000);
    }
};

} // namespace

TEST_F(LobbyWhiteboardChromiumTest, ALobbyAttendeesCallFollowsItsPresenterAndSplitViewRoles)
{
    ASSERT_TRUE(startLobbyMeeting());
    LogCapture log;
    ChromiumPeer& page = open("lobby-a", {{"deviceType", "lobby"}});
    LobbySession* attendee = joinLobby(page, "lobby-a");
    ASSERT_TRUE(attendee) << page.output().toStdString();
    EXPECT_EQ(attendee->status(), Session::SessionConnected);

    // Without a role the call-up is not answered.
    page.command("call-up");
    ASSERT_TRUE(waitFor([&] { return log.contains("Call not accepted, session is neither presenter nor is in split view."); },
                        30000));
    QTest::qWait(1000);
    EXPECT_EQ(received(page, "accept-call"), 0);
    EXPECT_EQ(attendee->call(), nullptr);

    // Made presenter: its next call-up is taken, and its call becomes the facade's presenter.
    attendee->setScreenEnabled(true);
    meeting->setPresenter(attendee);
    EXPECT_TRUE(attendee->activeDisplay());
    EXPECT_FALSE(attendee->screenEnabled());
    ASSERT_TRUE(callUp(page, attendee)) << page.output().toStdString();
    const QUuid presentingCall = attendee->call()->callId();
    ASSERT_TRUE(waitFor([&] { return meeting->status() == Meeting::MeetingPresenting; }, 30000));
    EXPECT_EQ(meeting->presenter(), attendee);
    EXPECT_EQ(presenterLines(log, presentingCall), 1);

    // In split view a second attendee's call connects with no presenter change.
    ChromiumPeer& second = open("lobby-b", {{"deviceType", "lobby"}});
    LobbySession* viewer = joinLobby(second, "lobby-b");
    ASSERT_TRUE(viewer) << second.output().toStdString();
    meeting->enableSplitView();
    meeting->addSplitView(QStringLiteral("lobby-b"));
    ASSERT_TRUE(viewer->splitView());
    ASSERT_TRUE(callUp(second, viewer)) << second.output().toStdString();
    const QUuid splitCall = viewer->call()->callId();
    QTest::qWait(1000);
    EXPECT_EQ(presenterLines(log, splitCall), 0);
    EXPECT_EQ(meeting->presenter(), attendee);

    // Leaving split view hangs up, and the page hears it; the attendee stays.
    viewer->setScreenEnabled(true);
    meeting->removeSplitView(QStringLiteral("lobby-b"));
    EXPECT_FALSE(viewer->screenEnabled());
    EXPECT_TRUE(waitFor([&] { return received(second, "hang-up") == 1; }, 30000)) << second.output().toStdString();
    EXPECT_TRUE(waitFor([&] { return viewer->call() == nullptr; }, 30000));
    EXPECT_EQ(viewer->status(), Session::SessionConnected);
    meeting->disableSplitView();

    // So does losing the presenter role.
    meeting->setPresenter(nullptr);
    EXPECT_TRUE(waitFor([&] { return received(page, "hang-up") == 1; }, 30000)) << page.output().toStdString();
    EXPECT_TRUE(waitFor([&] { return attendee->call() == nullptr; }, 30000));
    EXPECT_EQ(attendee->status(), Session::SessionConnected);

    // Closed while its call is up (as the meeting closes a dropped lobby
    // member), it still ends and leaves the meeting.
    meeting->setPresenter(attendee);
    ASSERT_TRUE(callUp(page, attendee)) << page.output().toStdString();
    meeting->sessions()->closeSession(attendee);
    EXPECT_TRUE(waitFor([&] { return sessionOf("lobby-a") == nullptr; }, 30000));
    // The cloud's report that the other one left.
    meeting->onLobbyUserDisconnected(QStringLiteral("lobby-b"));
    EXPECT_TRUE(waitFor([&] { return sessionOf("lobby-b") == nullptr; }, 30000));
}

TEST_F(LobbyWhiteboardChromiumTest, AStrokeOnTheWhiteboardCanvasReachesAClientAsOnePenRecord)
{
    ChromiumPeer& page = open("stroke-page");
    WebRTCSession* client = joinAndCall(page, "stroke-page");
    ASSERT_TRUE(client) << page.output().toStdString();
    const int before = probeChannel(page, client);
    ASSERT_GT(before, 0);

    Session* board = meeting->sessions()->whiteboardSession();
    ASSERT_TRUE(board);
    itemtools::SceneWindow window;
    auto* canvas = new WhiteboardCanvas(window.root());
    canvas->setSize(QSizeF(640, 480));
    board->setWhiteboard(canvas);
    canvas->setCurrentShape(QuivraTypes::Pen);
    Q_UNUSED(kShapeMetaType);
    QSignalSpy created(board, &Session::shapeCreated);
    canvastools::drag(&window.view, QPoint(100, 100), QPoint(300, 200), 20);
    ASSERT_TRUE(canvastools::waitIdle(canvas, 5000));
    ASSERT_TRUE(waitFor([&] { return created.count() == 1; }, 10000));

    ASSERT_TRUE(waitFor([&] { return page.events("raw").size() == before + 1; }, 30000)) << page.output().toStdString();
    QTest::qWait(1000);
    EXPECT_EQ(page.events("raw").size(), before + 1);
    const QJsonObject record = decodedRecord(page.events("raw").at(before).value("hex").toString());
    EXPECT_EQ(record.value("kind").toInt(), 3);
    EXPECT_EQ(record.value("shapeType").toInt(), int(QuivraTypes::Pen));
    EXPECT_GE(record.value("points").toArray().size(), 2);
    EXPECT_FALSE(board->whiteBoardManager()->isEmpty());

    // Made presenter and replaced, the board lets its canvas go and is cleared.
    meeting->setPresenter(-1);
    ASSERT_TRUE(waitFor([&] { return meeting->status() == Meeting::MeetingPresenting; }, 30000));
    ASSERT_EQ(meeting->presenter(), board);
    meeting->setPresenter(client);
    EXPECT_EQ(board->whiteBoardManager()->canvas(), nullptr);
    EXPECT_TRUE(board->whiteBoardManager()->isEmpty());
    meeting->removePresenter();

    // Closing the meeting lets go of both canvases and clears the board.
    board->setWhiteboard(canvas);
    canvastools::drag(&window.view, QPoint(100, 300), QPoint(300, 300), 20);
    ASSERT_TRUE(canvastools::waitIdle(canvas, 5000));
    ASSERT_FALSE(board->whiteBoardManager()->isEmpty());
    Session own(QJsonObject {{"uid", "admin-receiver"}, {"deviceType", "desktop"}});
    meeting->sessions()->setLocalSession(&own);
    auto* ownCanvas = new WhiteboardCanvas(window.root());
    ownCanvas->setSize(QSizeF(640, 480));
    own.setWhiteboard(ownCanvas);
    ASSERT_EQ(own.whiteBoardManager()->canvas(), ownCanvas);
    meeting->close(false);
    EXPECT_EQ(own.whiteBoardManager()->canvas(), nullptr);
    EXPECT_EQ(board->whiteBoardManager()->canvas(), nullptr);
    EXPECT_TRUE(board->whiteBoardManager()->isEmpty());
    meeting->sessions()->setLocalSession(nullptr);
    delete ownCanvas;
    delete canvas;
    itemtools::flushDeletes();
}
