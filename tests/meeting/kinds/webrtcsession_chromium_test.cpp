// Headless Chromium pages as the meeting's web clients: they join over the
// real local messenger, call up, present, send input records and files, and
// receive the receiver's records and files. Input reaches a recording
// injector; records are built and read by the Python oracle.
#include "app/core/appenvironment.h"
#include "app/core/settingsmanager.h"
#include "logcapture.h"
#include "rtc/peer.h"
#include "webrtcclientfixture.h"
#include "whiteboard/penmodel.h"
#include "whiteboard/quivratypes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QSignalSpy>

#include <X11/keysym.h>

using nuvel::Meeting;
using nuvel::Session;
using nuvel::WebRTCSession;

namespace {

const QString kOracle = QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/input_records.py");

QString oracleHex(const char* kind, const char* json)
{
    QProcess oracle;
    oracle.start(QStringLiteral("/usr/bin/python3"), {kOracle, "encode", kind, json});
    oracle.waitForFinished(30000);
    return QString::fromLatin1(oracle.readAllStandardOutput().trimmed());
}

QString keyLine(unsigned long keysym, bool down)
{
    return QStringLiteral("key %1 %2").arg(keysym, 0, 16).arg(down ? "down" : "up");
}

using WebRTCSessionChromiumTest = WebRTCClientFixture;

} // namespace

TEST_F(WebRTCSessionChromiumTest, PresenterInputIsInjectedOthersStrokesAreShapesAndHeldKeysGoWithThePage)
{
    ChromiumPeer& presenterPage = open("presenter-page");
    WebRTCSession* presenter = joinAndCall(presenterPage, "presenter-page");
    ASSERT_TRUE(presenter) << presenterPage.output().toStdString();
    ChromiumPeer& viewerPage = open("viewer-page");
    WebRTCSession* viewer = joinAndCall(viewerPage, "viewer-page");
    ASSERT_TRUE(viewer) << viewerPage.output().toStdString();
    ASSERT_TRUE(present(presenterPage, presenter));
    presenter->setScaledSize(QSize(960, 540));
    presenter->setScreenSize(QSize(1920, 1080));
    viewer->setScaledSize(QSize(960, 540));
    viewer->setScreenSize(QSize(1920, 1080));

    presenterPage.command("raw " + oracleHex("mouse", R"({"accepted":true,"x":100,"y":51})"));
    presenterPage.command("raw " + oracleHex("mouse", R"({"accepted":true,"x":5000,"y":5000})"));
    presenterPage.command("raw " + oracleHex("wheel", R"({"accepted":true,"angleY":240,"x":1,"y":1})"));
    ASSERT_TRUE(waitFor([&] { return injector.events.size() >= 7; }, 30000)) << injector.events.join(", ").toStdString();
    EXPECT_EQ(injector.events.mid(0, 3), QStringList({"move 200 102", "move 1919 1079", "move 2 2"}));
    EXPECT_EQ(injector.events.count("button 4 down"), 2);

    QSignalSpy shapes(meeting->sessions(), &nuvel::SessionsModel::shapeReceived);
    injector.events.clear();
    viewerPage.command("raw " + oracleHex("mouse", R"({"accepted":true,"x":10,"y":10})"));
    viewerPage.command("raw " + oracleHex("key", R"({"type":1,"key":16777268})"));
    viewerPage.command("raw " + oracleHex("pen", R"({"shapeType":1,"lineColor":4278190335,"lineWidth":2,)"
                                                 R"("points":[[1,1],[2,2],[3,3]]})"));
    ASSERT_TRUE(waitFor([&] { return shapes.count() == 1; }, 30000));
    EXPECT_TRUE(injector.events.isEmpty()) << injector.events.join(", ").toStdString();

    presenterPage.command("raw " + oracleHex("key", R"({"type":1,"key":16777248})")); // Shift
    ASSERT_TRUE(waitFor([&] { return injector.events.contains(keyLine(XK_Shift_L, true)); }, 30000));
    presenterPage.command("hang-up");
    EXPECT_TRUE(waitFor([&] { return injector.events.contains(keyLine(XK_Shift_L, false)); }, 60000))
        << injector.events.join(", ").toStdString();
    EXPECT_TRUE(waitFor([&] { return sessionOf("presenter-page") == nullptr; }, 60000));
}

TEST_F(WebRTCSessionChromiumTest, AScreenFromANonPresenterClosesItAndThePresentersBecomesASource)
{
    LogCapture log;
    ChromiumPeer& intruderPage = open("intruder-page");
    WebRTCSession* intruder = joinAndCall(intruderPage, "intruder-page");
    ASSERT_TRUE(intruder) << intruderPage.output().toStdString();
    intruderPage.command("add-screen");
    EXPECT_TRUE(waitFor([&] { return sessionOf("intruder-page") == nullptr; }, 60000));
    EXPECT_TRUE(log.contains("Not allowed to share a stream without being presenter or invited to grid view."));

    ChromiumPeer& page = open("screen-page");
    WebRTCSession* session = joinAndCall(page, "screen-page");
    ASSERT_TRUE(session) << page.output().toStdString();
    ASSERT_TRUE(present(page, session));
    QSignalSpy added(session, &WebRTCSession::remoteTrackAdded);
    page.command("add-screen");
    ASSERT_TRUE(waitFor([&] { return added.count() >= 1; }, 60000)) << page.output().toStdString();
    EXPECT_EQ(added.at(0).at(0).toString(), QStringLiteral("screen"));
    EXPECT_NE(session->getSource("screen"), nullptr);
}

TEST_F(WebRTCSessionChromiumTest, APresenterOfferingMoreVideoTracksThanDecodedKeepsItsCall)
{
    LogCapture log;
    ChromiumPeer& page = open("many-tracks-page");
    WebRTCSession* session = joinAndCall(page, "many-tracks-page");
    ASSERT_TRUE(session) << page.output().toStdString();
    ASSERT_TRUE(present(page, session));
    page.command("add-screen");
    page.command(QStringLiteral("add-videos %1").arg(qvrtc::Peer::kMaxRemoteVideoTracks + 4));
    // The event loop runs meanwhile: it carries the commands to the page.
    EXPECT_TRUE(waitFor([&] { return log.contains("incoming video tracks, discarding the others"); }, 90000))
        << page.output().toStdString();
    // Still in the meeting, and still talking over its channel.
    QSignalSpy shapes(meeting->sessions(), &nuvel::SessionsModel::shapeReceived);
    page.command("raw " + oracleHex("pen", R"({"shapeType":1,"points":[[1,1]]})"));
    EXPECT_TRUE(waitFor([&] { return shapes.count() == 1; }, 30000));
    EXPECT_EQ(sessionOf("many-tracks-page"), session);
    EXPECT_EQ(session->status(), Session::SessionConnected);
}

TEST_F(WebRTCSessionChromiumTest, ThePageGetsTheOraclesBytes)
{
    ChromiumPeer& page = open("bytes-page");
    WebRTCSession* session = joinAndCall(page, "bytes-page");
    ASSERT_TRUE(session) << page.output().toStdString();

    const int first = probeChannel(page, session);
    ASSERT_GT(first, 0);
    EXPECT_EQ(page.events("raw").at(0).value("hex").toString(),
              oracleHex("mouse", R"({"accepted":true,"button":1,"buttons":1,"x":100,"y":50})"));

    session->sendKeyboardTextEvent(QStringLiteral("ab"));
    ASSERT_TRUE(waitFor([&] { return page.events("raw").size() == first + 4; }, 30000));
    EXPECT_EQ(page.events("raw").at(first + 1).value("hex").toString(),
              oracleHex("key", R"({"type":2,"key":97,"isUnicode":true})"));

    PenModel stroke;
    stroke.setType(QuivraTypes::Pen);
    for (int i = 0; i < 10; ++i)
        stroke.addPoint(QPointF(i, 2 * i));
    session->notifyShapeAdded(&stroke, 1.0, 1.0);
    ASSERT_TRUE(waitFor([&] { return page.events("raw").size() == first + 5; }, 30000));
    EXPECT_EQ(page.events("raw").at(first + 4).value("hex").toString().size(), 2 * 128);
}

TEST_F(WebRTCSessionChromiumTest, FilesFollowTheSettingAndTravelWhole)
{
    ChromiumPeer& page = open("files-page", {{"acceptFiles", "1"}});
    WebRTCSession* session = joinAndCall(page, "files-page");
    ASSERT_TRUE(session) << page.output().toStdString();

    const QString refused = QUuid::createUuid().toString(QUuid::WithoutBraces);
    page.command("offer-file " + refused);
    ASSERT_TRUE(waitFor(
        [&] {
            for (const QJsonObject& message : page.events("message"))
                if (message.value("subject") == "reject-file" && message.value("fileId").toString().contains(refused))
                    return true;
            return false;
        },
        30000))
        << page.output().toStdString();

    nuvel::SettingsManager::instance()->setFileSharing(true);
    QSignalSpy completed(meeting->sessions(), &nuvel::SessionsModel::receiveFileCompleted);
    const QString accepted = QUuid::createUuid().toString(QUuid::WithoutBraces);
    page.command("offer-file " + accepted);
    ASSERT_TRUE(waitFor(
        [&] {
            for (const QJsonObject& message : page.events("message"))
                if (message.value("subject") == "accept-file")
                    return true;
            return false;
        },
        30000));
    page.command(QStringLiteral("upload %1 picture.png 40000").arg(accepted));
    ASSERT_TRUE(waitFor([&] { return completed.count() == 1; }, 60000)) << page.output().toStdString();
    // Stored under a name of the receiver's making.
    const QStringList stored = nuvel::AppEnvironment::instance()->mediaFolder().entryList({"*.png"}, QDir::Files);
    ASSERT_EQ(stored.size(), 1) << stored.join(", ").toStdString();
    QFile received(nuvel::AppEnvironment::instance()->mediaFolder().filePath(stored.first()));
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    const QByteArray bytes = received.readAll();
    ASSERT_EQ(bytes.size(), 40000);
    for (int i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(static_cast<unsigned char>(bytes[i]), i % 251) << i;

    // And back to the page under a UUID.
    const QUuid sent = QUuid::createUuid();
    session->sendFileEvent(QUrl::fromLocalFile(received.fileName()), sent.toString());
    ASSERT_TRUE(waitFor([&] { return hasEvent(page, "file-received"); }, 60000)) << page.output().toStdString();
    const QJsonObject file = page.events("file-received").at(0);
    EXPECT_EQ(file.value("size").toInt(), 40000);
    EXPECT_EQ(file.value("sha256").toString(),
              QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    nuvel::SettingsManager::instance()->setFileSharing(false);
}
