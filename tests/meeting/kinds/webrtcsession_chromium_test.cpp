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
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTimer>

#include <X11/keysym.h>

#include <algorithm>

using nuvel::Meeting;
using nuvel::Session;
using nuvel::WebRTCSession;

namespace {

const QString kOracle = QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/input_records.py");

// Bytes come from an encoder outside the program, so a mistake made alike in its writer and reader
// would still show. If the script fails or takes over 30 seconds, the text is empty or cut short.
QString oracleHex(const char* kind, const char* json)
{
    QProcess oracle;
    oracle.start(QStringLiteral("/usr/bin/python3"), {kOracle, "encode", kind, json});
    oracle.waitForFinished(30000);
    return QString::fromLatin1(oracle.readAllStandardOutput().trimmed());
}

QString keyLine(unsigned long keysym, bool down)
{
    // The keysym is written in hex without a prefix, as the recording injector does: XK_F5 is
    // 0xffc2, so pressing it reads "key ffc2 down".
    return QStringLiteral("key %1 %2").arg(keysym, 0, 16).arg(down ? "down" : "up");
}

class WebRTCSessionChromiumTest : public WebRTCClientFixture
{
protected:
    // The page's addMedia for a file it is about to send, answered with "mediaAdded".
    bool announce(ChromiumPeer& page, const QString& id, const QString& name, int type, qint64 size)
    {
        const QJsonObject media {{"id", id}, {"type", type}, {"name", name}, {"fileSize", double(size)},
                                 {"owner", "page"}, {"ownerId", "page"}};
        const QJsonObject add {{"subject", "addMedia"}, {"id", "add-" + id}, {"to", "admin-receiver"}, {"media", media}};
        // Counted before sending, so that the answer to an earlier announcement is not taken for
        // this one.
        const int before = answers(page, "mediaAdded");
        page.command("signal " + QString::fromUtf8(QJsonDocument(add).toJson(QJsonDocument::Compact)));
        return waitFor([&] { return answers(page, "mediaAdded") > before; }, 30000);
    }
    static int answers(ChromiumPeer& page, const QString& subject)
    {
        int n = 0;
        for (const QJsonObject& message : page.events("message"))
            n += message.value("subject") == subject ? 1 : 0;
        return n;
    }
    static void request(ChromiumPeer& page, const char* subject, const QString& mediaId)
    {
        const QJsonObject message {{"subject", subject}, {"to", "admin-receiver"}, {"mediaId", mediaId}};
        page.command("signal " + QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }
    // The bytes the page's "upload" sends: byte i is i % 251.
    static QByteArray pageBytes(int size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        // The period of 251 does not divide a power of two, so blocks swapped or repeated in
        // transit change the bytes: byte 251 is 0 again, while byte 256 is 5.
        for (int i = 0; i < size; ++i)
            bytes[i] = char(i % 251);
        return bytes;
    }
    static QString sha256sum(const QString& file)
    {
        QProcess tool;
        tool.start(QStringLiteral("sha256sum"), {file});
        tool.waitForFinished(60000);
        // The tool prints the digest, 64 hex digits, followed by the file name, which is cut off
        // here.
        return QString::fromLatin1(tool.readAllStandardOutput().left(64));
    }
    // The page's screen track, shown as the presenter's.
    bool showScreen(ChromiumPeer& page, WebRTCSession* session)
    {
        // The session must be presenter or in split view before this, since a screen from anyone
        // else closes it.
        page.command("add-screen");
        return waitFor([&] { return session->screenShown(); }, 60000);
    }
    // A record, then a stroke on the same channel: once the stroke is a shape
    // the record before it has been handled.
    // The receiver's side of the channel may open after the page's: the pair
    // is sent again until a stroke arrives.
    bool sendThenStroke(ChromiumPeer& page, const QString& recordHex)
    {
        // Relies on the channel keeping order. The spy starts before the first attempt, so a
        // stroke that arrives late from one attempt still ends a later one; ten attempts of three
        // seconds give about 30 seconds in all.
        QSignalSpy shapes(meeting->sessions(), &nuvel::SessionsModel::shapeReceived);
        for (int attempt = 0; attempt < 10; ++attempt) {
            page.command("raw " + recordHex);
            page.command("raw " + oracleHex("pen", R"({"shapeType":1,"points":[[1,1],[2,2]]})"));
            if (waitFor([&] { return shapes.count() >= 1; }, 3000))
                return true;
        }
        return false;
    }
    // The "activeDisplay" of uid's node in the "connect" messages the page
    // heard; null when it heard none.
    static QList<QJsonValue> announcedActiveDisplay(ChromiumPeer& page, const QString& uid)
    {
        // One entry for each matching message, so comparing the whole list also checks how often
        // the session was announced.
        QList<QJsonValue> values;
        for (const QJsonObject& message : page.events("message")) {
            const QJsonObject node = message.value("node").toObject();
            if (message.value("subject") == "connect" && node.value("uid") == uid)
                values << node.value("activeDisplay");
        }
        return values;
    }
    static QStringList mediaFiles()
    {
        return nuvel::AppEnvironment::instance()->mediaFolder().entryList(QDir::Files);
    }
};

} // namespace

// Two pages send the same kinds of record, and only the role decides what becomes of them. The
// presenter's reach the injector; from the viewer the stroke alone has an effect.
TEST_F(WebRTCSessionChromiumTest, PresenterInputIsInjectedOthersStrokesAreShapesAndHeldKeysGoWithThePage)
{
    ChromiumPeer& presenterPage = open("presenter-page");
    WebRTCSession* presenter = joinAndCall(presenterPage, "presenter-page");
    ASSERT_TRUE(presenter) << presenterPage.output().toStdString();
    ChromiumPeer& viewerPage = open("viewer-page");
    WebRTCSession* viewer = joinAndCall(viewerPage, "viewer-page");
    ASSERT_TRUE(viewer) << viewerPage.output().toStdString();
    ASSERT_TRUE(present(presenterPage, presenter));
    ASSERT_TRUE(showScreen(presenterPage, presenter)) << presenterPage.output().toStdString();
    // The page sees the screen at half size, so positions are doubled: (100, 51) becomes (200,
    // 102). (5000, 5000) would become (10000, 10000) and is held at the last pixel, (1919, 1079).
    presenter->setScaledSize(QSize(960, 540));
    presenter->setScreenSize(QSize(1920, 1080));
    viewer->setScaledSize(QSize(960, 540));
    viewer->setScreenSize(QSize(1920, 1080));

    presenterPage.command("raw " + oracleHex("mouse", R"({"accepted":true,"x":100,"y":51})"));
    presenterPage.command("raw " + oracleHex("mouse", R"({"accepted":true,"x":5000,"y":5000})"));
    presenterPage.command("raw " + oracleHex("wheel", R"({"accepted":true,"angleY":240,"x":1,"y":1})"));
    // Seven events are three moves and, for the wheel, a press and a release for each of two
    // notches: an angle of 240 is twice the usual 120.
    ASSERT_TRUE(waitFor([&] { return injector.events.size() >= 7; }, 30000)) << injector.events.join(", ").toStdString();
    EXPECT_EQ(injector.events.mid(0, 3), QStringList({"move 200 102", "move 1919 1079", "move 2 2"}));
    EXPECT_EQ(injector.events.count("button 4 down"), 2);

    QSignalSpy shapes(meeting->sessions(), &nuvel::SessionsModel::shapeReceived);
    // Cleared so that whatever is found below must come from the viewer. Its stroke goes last:
    // once that is a shape, the mouse and key records sent before it on the same channel have been
    // handled.
    injector.events.clear();
    viewerPage.command("raw " + oracleHex("mouse", R"({"accepted":true,"x":10,"y":10})"));
    viewerPage.command("raw " + oracleHex("key", R"({"type":1,"key":16777268})"));
    viewerPage.command("raw " + oracleHex("pen", R"({"shapeType":1,"lineColor":4278190335,"lineWidth":2,)"
                                                 R"("points":[[1,1],[2,2],[3,3]]})"));
    ASSERT_TRUE(waitFor([&] { return shapes.count() == 1; }, 30000));
    EXPECT_TRUE(injector.events.isEmpty()) << injector.events.join(", ").toStdString();

    presenterPage.command("raw " + oracleHex("key", R"({"type":1,"key":16777248})")); // Shift
    // Only the press is sent. The release expected after the hang-up has to come from the
    // receiver, or Shift would stay down on the desktop.
    ASSERT_TRUE(waitFor([&] { return injector.events.contains(keyLine(XK_Shift_L, true)); }, 30000));
    presenterPage.command("hang-up");
    EXPECT_TRUE(waitFor([&] { return injector.events.contains(keyLine(XK_Shift_L, false)); }, 60000))
        << injector.events.join(", ").toStdString();
    EXPECT_TRUE(waitFor([&] { return sessionOf("presenter-page") == nullptr; }, 60000));
}

// Input rights come from the meeting: a node or client-info claiming the
// presenter's role gives none, and is not passed on to the others.
TEST_F(WebRTCSessionChromiumTest, OnlyTheMeetingsPresenterWithItsScreenShownReachesTheDesktop)
{
    ChromiumPeer& presenterPage = open("real-presenter");
    WebRTCSession* presenter = joinAndCall(presenterPage, "real-presenter");
    ASSERT_TRUE(presenter) << presenterPage.output().toStdString();
    ASSERT_TRUE(present(presenterPage, presenter));
    presenter->setScaledSize(QSize(960, 540));
    presenter->setScreenSize(QSize(1920, 1080));
    // Built once and sent by several pages, so that the same bytes are without effect from one
    // session and injected from another.
    const QString f5 = oracleHex("key", R"({"type":1,"key":16777268})");
    const QString pointer = oracleHex("mouse", R"({"accepted":true,"x":100,"y":51})");

    // Presenter, but its screen not shown yet: nothing passes.
    ASSERT_TRUE(sendThenStroke(presenterPage, f5));
    EXPECT_TRUE(injector.events.isEmpty()) << injector.events.join(", ").toStdString();
    ASSERT_TRUE(showScreen(presenterPage, presenter)) << presenterPage.output().toStdString();

    enum Claim { InNode, InClientInfo };
    // The flag decides between the mouse record and F5. With the mouse record the session also
    // gets a screen size, so its position could be mapped.
    struct Case
    {
        const char* uid;
        Claim claim;
        bool pointer;
    };
    const Case cases[] = {
        {"claims-in-node", InNode, false},      // (a)
        {"claims-in-info", InClientInfo, false}, // (b) a split-view session
        {"claims-with-sizes", InNode, true},    // (c)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        QList<QPair<QString, QString>> extra;
        // Asks the page to claim the role in the node it joins with; the other kind of claim is
        // sent later, over the messenger.
        if (c.claim == InNode)
            extra << qMakePair(QStringLiteral("claim"), QStringLiteral("1"));
        ChromiumPeer& page = open(c.uid, extra);
        WebRTCSession* session = joinAndCall(page, c.uid);
        ASSERT_TRUE(session) << page.output().toStdString();
        EXPECT_FALSE(session->activeDisplay());
        EXPECT_FALSE(session->splitView());
        if (c.claim == InClientInfo) {
            meeting->enableSplitView();
            // An invitation to split view lets the page share a screen without being closed for
            // it, so this case has a screen and still lacks the presenter's role.
            meeting->addSplitView(QString::fromLatin1(c.uid));
            ASSERT_TRUE(session->splitView());
            page.command("add-screen");
            ASSERT_TRUE(waitFor([&] { return session->getSource("screen") != nullptr; }, 60000))
                << page.output().toStdString();
            const QJsonObject info {{"subject", "client-info"}, {"to", "admin-receiver"},
                                    {"body", QJsonObject {{"activeDisplay", true}, {"name", "renamed"}}}};
            page.command("signal " + QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact)));
            // The new name proves that the message was handled. Without this wait the check below
            // could pass just because nothing had arrived yet.
            ASSERT_TRUE(waitFor([&] { return session->name() == "renamed"; }, 30000));
            EXPECT_FALSE(session->activeDisplay());
        }
        session->setScaledSize(QSize(960, 540));
        // With both sizes set, a missing scale cannot be the reason why the pointer does not move;
        // that leaves the role.
        if (c.pointer)
            session->setScreenSize(QSize(1920, 1080));
        ASSERT_TRUE(sendThenStroke(page, c.pointer ? pointer : f5));
        EXPECT_TRUE(injector.events.isEmpty()) << injector.events.join(", ").toStdString();
        // The list must hold exactly one false: the others heard of this client once, and without
        // the role it claimed for itself.
        EXPECT_EQ(announcedActiveDisplay(presenterPage, c.uid), QList<QJsonValue>({QJsonValue(false)}));
        if (c.claim == InClientInfo) {
            // Undone so that the next page does not meet a meeting in split view.
            meeting->removeSplitView(QString::fromLatin1(c.uid));
            meeting->disableSplitView();
        }
    }

    // (d) The meeting's presenter, its screen shown.
    ASSERT_EQ(meeting->presenter(), presenter);
    ASSERT_TRUE(sendThenStroke(presenterPage, f5));
    ASSERT_TRUE(sendThenStroke(presenterPage, pointer));
    // The exact list also covers the whole test: had one of the earlier records merely been
    // delayed, it would show up here. F5 has no release because only a press was sent.
    EXPECT_EQ(injector.events, QStringList({keyLine(XK_F5, true), "move 200 102"}));
}

// The same command leads to two ends. Without a role it costs the client its session; after
// present() it adds a source under the label "screen".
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
    // Set before the page adds its track, so that the signal cannot slip by. Its first argument is
    // the label under which getSource() then finds the track.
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
    // With the screen this makes five more than the limit, so the excess is certain even though
    // the screen takes one of the places.
    page.command(QStringLiteral("add-videos %1").arg(qvrtc::Peer::kMaxRemoteVideoTracks + 4));
    // The event loop runs meanwhile: it carries the commands to the page.
    EXPECT_TRUE(waitFor([&] { return log.contains("incoming video tracks, discarding the others"); }, 90000))
        << page.output().toStdString();
    // Still in the meeting, and still talking over its channel.
    QSignalSpy shapes(meeting->sessions(), &nuvel::SessionsModel::shapeReceived);
    page.command("raw " + oracleHex("pen", R"({"shapeType":1,"points":[[1,1]]})"));
    EXPECT_TRUE(waitFor([&] { return shapes.count() == 1; }, 30000));
    // The same object as before, so the client did not drop out and join again in the meantime.
    EXPECT_EQ(sessionOf("many-tracks-page"), session);
    EXPECT_EQ(session->status(), Session::SessionConnected);
}

// A presenter that stops its screen's transceiver offers that section
// rejected (port 0): the receiver's answer leaves it out of the bundle group,
// the page applies it, and a new share is negotiated and shown on the call.
TEST_F(WebRTCSessionChromiumTest, AStoppedTransceiverIsRenegotiatedAndANewShareShows)
{
    ChromiumPeer& page = open("stopping-page");
    WebRTCSession* session = joinAndCall(page, "stopping-page");
    ASSERT_TRUE(session) << page.output().toStdString();
    ASSERT_TRUE(present(page, session));
    ASSERT_TRUE(showScreen(page, session)) << page.output().toStdString();

    // Earlier offers were answered too, so only a count above this one stands for the answer to
    // the stopped transceiver.
    const int applied = page.events("answer-applied").size();
    page.command("stop-transceiver");
    // An error ends the wait as well. The test then fails at the next check, which names the
    // cause, and not after a minute without one.
    ASSERT_TRUE(waitFor([&] {
        return page.events("answer-applied").size() > applied || hasEvent(page, "negotiation-error");
    }, 60000)) << page.output().toStdString();
    EXPECT_FALSE(hasEvent(page, "negotiation-error")) << page.output().toStdString();
    const QJsonArray media = page.events("offer-sent").last().value("media").toArray();
    // Port 0 marks a rejected section in SDP. Any section may be the one, as the order of the
    // media lines is not fixed here.
    ASSERT_TRUE(std::any_of(media.begin(), media.end(),
                            [](const QJsonValue& line) { return line.toString().startsWith("m=video 0 "); }))
        << page.output().toStdString();

    // A new spy, because the first share has already added a track and only the new one should
    // count.
    QSignalSpy added(session, &WebRTCSession::remoteTrackAdded);
    page.command("add-screen");
    ASSERT_TRUE(waitFor([&] { return added.count() >= 1 && session->screenShown(); }, 60000))
        << page.output().toStdString();
    EXPECT_FALSE(hasEvent(page, "negotiation-error")) << page.output().toStdString();
    EXPECT_EQ(session->status(), Session::SessionConnected);
}

TEST_F(WebRTCSessionChromiumTest, ThePageGetsTheOraclesBytes)
{
    ChromiumPeer& page = open("bytes-page");
    WebRTCSession* session = joinAndCall(page, "bytes-page");
    ASSERT_TRUE(session) << page.output().toStdString();

    const int first = probeChannel(page, session);
    ASSERT_GT(first, 0);
    // Repeats of the probe are alike, so the first to arrive can stand for them. The oracle
    // encodes the same button and position on its own.
    EXPECT_EQ(page.events("raw").at(0).value("hex").toString(),
              oracleHex("mouse", R"({"accepted":true,"button":1,"buttons":1,"x":100,"y":50})"));

    session->sendKeyboardTextEvent(QStringLiteral("ab"));
    // Two characters make four records. The second of them has key 97, which is "a", and type 2,
    // so a character takes a pair of records and "b" begins at first + 2.
    ASSERT_TRUE(waitFor([&] { return page.events("raw").size() == first + 4; }, 30000));
    EXPECT_EQ(page.events("raw").at(first + 1).value("hex").toString(),
              oracleHex("key", R"({"type":2,"key":97,"isUnicode":true})"));

    PenModel stroke;
    stroke.setType(QuivraTypes::Pen);
    for (int i = 0; i < 10; ++i)
        stroke.addPoint(QPointF(i, 2 * i));
    session->notifyShapeAdded(&stroke, 1.0, 1.0);
    ASSERT_TRUE(waitFor([&] { return page.events("raw").size() == first + 5; }, 30000));
    // The stroke follows at first + 4, after the four key records. Two hex digits stand for a
    // byte, so the text of 256 characters is a record of 128 bytes.
    EXPECT_EQ(page.events("raw").at(first + 4).value("hex").toString().size(), 2 * 128);
}

// First the setting is off, as SetUp left it, and the offer is rejected; then it is on and the
// same page sends a picture and gets it back.
TEST_F(WebRTCSessionChromiumTest, FilesFollowTheSettingAndTravelWhole)
{
    ChromiumPeer& page = open("files-page", {{"acceptFiles", "1"}});
    WebRTCSession* session = joinAndCall(page, "files-page");
    ASSERT_TRUE(session) << page.output().toStdString();

    const QString refused = QUuid::createUuid().toString(QUuid::WithoutBraces);
    page.command("offer-file " + refused);
    ASSERT_TRUE(waitFor(
        [&] {
            // The id is searched for within the field and not compared, so it is found with or
            // without braces around it.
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
    // Has to come before the offer: with sharing on, a file is still accepted only under an id
    // that was announced.
    ASSERT_TRUE(announce(page, accepted, "picture.png", nuvel::media::Media::TypeImage, 40000));
    page.command("offer-file " + accepted);
    ASSERT_TRUE(waitFor(
        [&] {
            for (const QJsonObject& message : page.events("message"))
                if (message.value("subject") == "accept-file")
                    return true;
            return false;
        },
        30000));
    // Sent only after "accept-file" has been heard, in the order in which a client has to proceed.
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
    // The stored copy itself is sent back, so the size and digest the page reports cover both
    // directions.
    session->sendFileEvent(QUrl::fromLocalFile(received.fileName()), sent.toString());
    ASSERT_TRUE(waitFor([&] { return hasEvent(page, "file-received"); }, 60000)) << page.output().toStdString();
    const QJsonObject file = page.events("file-received").at(0);
    EXPECT_EQ(file.value("size").toInt(), 40000);
    EXPECT_EQ(file.value("sha256").toString(),
              QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    // The setting is shared by the process and is put back for whatever runs next.
    nuvel::SettingsManager::instance()->setFileSharing(false);
}

// One page goes through the life of a file in order: refused, received, removed on the way,
// downloaded, cancelled. Counts of answers and events run on from step to step, so a step put in
// between shifts the numbers expected after it.
TEST_F(WebRTCSessionChromiumTest, UploadsAreTakenOnlyWhenAnnouncedAndDownloadsReachTheirRequester)
{
    nuvel::SettingsManager::instance()->setFileSharing(true);
    ChromiumPeer& page = open("media-page", {{"acceptFiles", "1"}});
    WebRTCSession* session = joinAndCall(page, "media-page");
    ASSERT_TRUE(session) << page.output().toStdString();
    nuvel::media::MediaManager* list = meeting->mediaList();
    const QStringList before = mediaFiles();

    // An offer under an id the list does not expect is refused and writes nothing.
    const QString unknown = QUuid::createUuid().toString(QUuid::WithoutBraces);
    page.command("offer-file " + unknown);
    ASSERT_TRUE(waitFor([&] { return answers(page, "reject-file") == 1; }, 30000)) << page.output().toStdString();
    // Time for a stray write to reach the folder; comparing at once could miss it.
    QTest::qWait(500);
    EXPECT_EQ(mediaFiles(), before);

    // An announced video arrives whole and is listed.
    constexpr int kVideoSize = 3 * 1024 * 1024;
    const QString video = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(announce(page, video, "clip.mp4", nuvel::media::Media::TypeVideo, kVideoSize));
    page.command("offer-file " + video);
    ASSERT_TRUE(waitFor([&] { return answers(page, "accept-file") == 1; }, 30000));
    page.command(QStringLiteral("upload %1 clip.mp4 %2").arg(video).arg(kVideoSize));
    // The file is looked up under the id the page chose, although its name on disk may differ, so
    // the path is taken from the listed entry.
    ASSERT_TRUE(waitFor([&] { return list->files()->findById(video); }, 60000)) << page.output().toStdString();
    const auto* listed = qobject_cast<nuvel::media::FileMedia*>(list->files()->findById(video).data());
    const QString stored = QUrl(listed->localUrl()).toLocalFile();
    const QString expected =
        QString::fromLatin1(QCryptographicHash::hash(pageBytes(kVideoSize), QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(sha256sum(stored), expected);
    // The space was set aside at the announcement and must be given back once the file is there,
    // or later uploads would find less room.
    EXPECT_EQ(list->reservedSpace(), 0);

    // Removed while it arrives: nothing of it stays once the transfer ends.
    constexpr int kLargeSize = 20 * 1024 * 1024;
    const QString dropped = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(announce(page, dropped, "long.mp4", nuvel::media::Media::TypeVideo, kLargeSize));
    page.command("offer-file " + dropped);
    // The count includes the acceptance of the first video, hence 2.
    ASSERT_TRUE(waitFor([&] { return answers(page, "accept-file") == 2; }, 30000));
    QSignalSpy progress(list, &nuvel::media::MediaManager::progress);
    page.command(QStringLiteral("upload %1 long.mp4 %2").arg(dropped).arg(kLargeSize));
    // Waiting for the first progress makes sure that the removal falls into a running transfer; 20
    // MiB leave enough of it to go.
    ASSERT_TRUE(waitFor([&] { return !progress.isEmpty(); }, 60000));
    request(page, "removeMedia", dropped);
    // The page goes on sending after the removal, so the folder is looked at only once it has
    // finished and the list has let go of the id.
    ASSERT_TRUE(waitFor([&] { return !page.events("uploaded").isEmpty(); }, 120000));
    ASSERT_TRUE(waitFor([&] { return !list->isOnUploadingList(dropped); }, 30000));
    QTest::qWait(2000);
    QStringList now = mediaFiles();
    // The first video stays by right. With it taken out, the folder must be as it was at the
    // start, with no partial file left.
    now.removeAll(QFileInfo(stored).fileName());
    EXPECT_EQ(now, before);
    EXPECT_EQ(list->reservedSpace(), 0);

    // Downloaded by the page, byte for byte.
    request(page, "downloadMedia", video);
    ASSERT_TRUE(waitFor([&] { return !page.events("file-received").isEmpty(); }, 60000)) << page.output().toStdString();
    EXPECT_EQ(page.events("file-received").first().value("sha256").toString(), expected);
    EXPECT_EQ(page.events("file-received").first().value("fileId").toString(), video);

    // Cancelled mid-file: the sending stops, and once the chunks already on
    // the channel and the cancel frame are through no chunk follows.
    QTemporaryDir sources;
    const QString big = sources.filePath("big.zip");
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block = pageBytes(1024 * 1024);
        // Forty blocks of 1 MiB make 41943040 bytes, long enough for the cancel to arrive before
        // the end.
        for (int i = 0; i < 40; ++i)
            file.write(block);
    }
    QSignalSpy added(list, &nuvel::media::MediaManager::mediaAdded);
    list->addMedia(QUrl::fromLocalFile(big));
    ASSERT_TRUE(waitFor([&] { return !added.isEmpty(); }, 60000));
    // The receiver makes the id when it adds a file of its own, so it is read from the signal and
    // used in the page's requests.
    const QString archive = added.first().first().value<nuvel::media::Media*>()->id();
    QSignalSpy cancelled(session, &WebRTCSession::sendFileCanceled);
    request(page, "downloadMedia", archive);
    // The download of the video was the first start, so the second belongs to the archive.
    ASSERT_TRUE(waitFor([&] { return page.events("file-started").size() == 2; }, 60000)) << page.output().toStdString();
    request(page, "cancelDownload", archive);
    ASSERT_TRUE(waitFor([&] { return cancelled.size() == 1; }, 30000));
    EXPECT_TRUE(list->sendingFiles().isEmpty() || !list->sendingFiles().contains(archive));
    const QString fileId = archive;
    const auto chunks = [&] {
        // The page answers later through its events. Counting the earlier answers first makes sure
        // that last() reads the new one and not an old number.
        const int asked = page.events("chunks").size();
        page.command("chunks " + fileId);
        waitFor([&] { return page.events("chunks").size() > asked; }, 10000);
        return page.events("chunks").last().value("count").toInt();
    };
    ASSERT_TRUE(waitFor([&] { return !page.events("file-cancelled").isEmpty(); }, 30000)) << page.output().toStdString();
    const int arrived = page.events("file-cancelled").first().value("count").toInt();
    QTest::qWait(2000);
    // The page noted its count when the cancel frame arrived. An equal count two seconds later
    // means that no chunk came after that frame.
    EXPECT_EQ(chunks(), arrived);
    // The whole file would be 41943040 / 16384 = 2560 chunks; fewer show that the sending broke
    // off on the way.
    EXPECT_LT(arrived, 40 * 1024 * 1024 / 16384);
    EXPECT_EQ(page.events("file-received").size(), 1);
    EXPECT_EQ(cancelled.size(), 1);
    nuvel::SettingsManager::instance()->setFileSharing(false);
}

// A client that announces 1 MiB and then claims 4 GiB in its chunks: the
// transfer ends after the first MiB and never writes past what was reserved.
TEST_F(WebRTCSessionChromiumTest, AnUploadStaysWithinTheSizeItFirstAnnounced)
{
    nuvel::SettingsManager::instance()->setFileSharing(true);
    ChromiumPeer& page = open("claim-page", {{"acceptFiles", "1"}});
    WebRTCSession* session = joinAndCall(page, "claim-page");
    ASSERT_TRUE(session) << page.output().toStdString();
    nuvel::media::MediaManager* list = meeting->mediaList();
    const QStringList before = mediaFiles();
    constexpr int kAnnounced = 1024 * 1024;

    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(announce(page, id, "grows.mp4", nuvel::media::Media::TypeVideo, kAnnounced));
    // The full size is set aside at the announcement, before a byte arrives, and that figure is
    // the limit for the transfer.
    EXPECT_EQ(list->reservedSpace(), kAnnounced);
    page.command("offer-file " + id);
    ASSERT_TRUE(waitFor([&] { return answers(page, "accept-file") == 1; }, 30000));
    QSignalSpy cancelled(session, &WebRTCSession::receiveFileCanceled);
    QSignalSpy errors(session, &WebRTCSession::dataChannelError);
    // Sampled while the chunks arrive: the largest the file got on disk.
    qint64 largest = 0;
    QTimer sampler;
    // Runs from the event loop, which turns while waitFor() waits. The lambda refers to locals of
    // this test, so the timer is stopped before they are read.
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        for (const QString& name : mediaFiles())
            if (!before.contains(name))
                largest = std::max(largest, QFileInfo(nuvel::AppEnvironment::instance()->mediaFolder().filePath(name)).size());
    });
    sampler.start(5);
    // 0xffffffff is 4294967295, one byte short of 4 GiB. The u suffix keeps it unsigned, so it is
    // written as that number.
    page.command(QStringLiteral("upload-claim %1 grows.mp4 %2 %3").arg(id).arg(kAnnounced).arg(0xffffffffu));
    ASSERT_TRUE(waitFor([&] { return !page.events("uploaded").isEmpty(); }, 60000)) << page.output().toStdString();
    ASSERT_TRUE(waitFor([&] { return cancelled.count() == 1; }, 30000));
    ASSERT_FALSE(errors.isEmpty());
    // The kind of error matters: the transfer has to end over its size and not because the channel
    // failed in some other way.
    EXPECT_EQ(errors.first().first().value<qvrtc::Call::DataChannelError>(), qvrtc::Call::InvalidSizeError);
    ASSERT_TRUE(waitFor([&] { return !list->isOnUploadingList(id); }, 30000));
    sampler.stop();
    EXPECT_LE(largest, kAnnounced);
    // Read after the list has let go of the id: by then the partial file has to be gone and the
    // reservation released.
    EXPECT_EQ(mediaFiles(), before);
    EXPECT_EQ(list->reservedSpace(), 0);
    nuvel::SettingsManager::instance()->setFileSharing(false);
}
