// The session base class: node reading, the status machine, its time-out,
// node upkeep and the video sources.
#include "logcapture.h"
#include "meeting/session.h"
#include "platform/mediaflux/qtvideosource.h"
#include "platform/mediaflux/qvqtsurfaceitem.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

using nuvel::Session;

namespace {

// Records the virtual calls the base class makes on its subclasses' behalf.
class RecordingSession : public Session
{
public:
    using Session::Session;
    // The arguments are kept in call order, so a test can check both how often the base class
    // asked for muting and with which value. Becoming presenter and stepping down again must leave
    // false, then true.
    void mutePlayer(const bool& mute) override { mutes.append(mute); }
    void wantViewPresenter(const bool& view) override { views.append(view); }
    // Puts a source straight into the base class's map, where getSource() looks it up by label.
    // Only the pointer is stored: the test below passes the address of a source on its own stack.
    void addSource(const QString& label, mediaflux::QTVideoSource* source) { m_sources.insert(label, source); }

    QList<bool> mutes;
    QList<bool> views;
};

// A path of allowed moves from Idle into each status.
std::unique_ptr<Session> sessionIn(Session::SessionStatus status)
{
    // Each list is replayed with setStatus() on a new session, so it must be a legal walk from
    // Idle. Disconnected, Failed and Closed take two steps because Idle has no direct move to
    // them: the first goes through Disconnecting, the other two through Connecting.
    static const std::map<Session::SessionStatus, QList<Session::SessionStatus>> paths = {
        {Session::SessionIdle, {}},
        {Session::SessionInitialized, {Session::SessionInitialized}},
        {Session::SessionConnecting, {Session::SessionConnecting}},
        {Session::SessionConnected, {Session::SessionConnected}},
        {Session::SessionDisconnecting, {Session::SessionDisconnecting}},
        {Session::SessionDisconnected, {Session::SessionDisconnecting, Session::SessionDisconnected}},
        {Session::SessionFailed, {Session::SessionConnecting, Session::SessionFailed}},
        {Session::SessionClosed, {Session::SessionConnecting, Session::SessionClosed}},
    };
    auto session = std::make_unique<Session>(QJsonObject{{"uid", "u1"}});
    // at() throws for a status without an entry, so a status added to the enumeration needs a path
    // here first. A refused step goes unnoticed in this loop; the caller has to compare status()
    // with the status it asked for.
    for (Session::SessionStatus step : paths.at(status))
        session->setStatus(step);
    return session;
}

} // namespace

TEST(SessionTest, NodeWithoutKeysTakesTheNodeDefaults)
{
    // The key "extra" means nothing to the session and is there to show that unknown keys survive
    // into jsonNode(). It also makes this a node with content, unlike the session built without
    // one at the end of the test.
    const Session session(QJsonObject{{"extra", "kept"}});
    EXPECT_EQ(session.uid(), "No UID");
    EXPECT_EQ(session.name(), "No name found");
    EXPECT_EQ(session.version(), "No version found");
    EXPECT_EQ(session.screenLabel(), "screen");
    EXPECT_EQ(session.cameraLabel(), "camera");
    EXPECT_EQ(session.audioLabel(), "audio");
    EXPECT_EQ(session.type(), Session::SessionTypeUnkown);
    EXPECT_EQ(session.os(), Session::SessionOSUnknown);
    EXPECT_EQ(session.status(), Session::SessionIdle);
    // The node stores these two in the negative, as mutedScreen and mutedMic. A missing key reads
    // as not muted, so screen and microphone start enabled while output and camera start off.
    EXPECT_TRUE(session.screenEnabled());
    EXPECT_TRUE(session.inputEnabled());
    EXPECT_FALSE(session.outputEnabled());
    EXPECT_FALSE(session.camEnabled());
    EXPECT_FLOAT_EQ(session.outputVolume(), 1.0f);
    // Missing width and height give 0 by 0, which Qt counts as a valid size. The session built
    // without a node has an invalid size instead, so isValid() tells the two cases apart.
    EXPECT_EQ(session.size(), QSize(0, 0));
    // Any of Qt's named colours passes; the test does not depend on which one the session picked.
    EXPECT_TRUE(QColor::colorNames().contains(session.color()));
    const QJsonObject node = session.jsonNode();
    // The session writes this value itself, since the node passed in has no such key. The next
    // test sends 0 and still expects 2.
    EXPECT_EQ(node.value("connection-status").toInt(), 2);
    EXPECT_EQ(node.value("extra").toString(), "kept");

    // Without a node the defaults for missing keys do not apply: the uid stays empty instead of
    // "No UID", screen and microphone are off instead of on, and nothing is written to the node.
    const Session plain;
    EXPECT_TRUE(plain.uid().isEmpty());
    EXPECT_FALSE(plain.screenEnabled());
    EXPECT_FALSE(plain.inputEnabled());
    EXPECT_FALSE(plain.outputEnabled());
    EXPECT_FALSE(plain.camEnabled());
    EXPECT_FALSE(plain.size().isValid());
    EXPECT_EQ(plain.type(), Session::SessionTypeLocal);
    EXPECT_TRUE(plain.jsonNode().isEmpty());
}

TEST(SessionTest, NodeKeysAreRead)
{
    // The values are chosen to differ from what a missing key gives, so a key that is not read
    // shows up. An ignored screenLabel, for example, would come back as "screen" instead of "s1".
    const QJsonObject node{{"uid", "abc"}, {"name", "Ana"}, {"deviceType", "mobile"}, {"deviceOS", "ios"},
                           {"localConnection", true}, {"webSocket", true}, {"width", 1920}, {"height", 1080},
                           {"rotate", 90}, {"mutedScreen", true}, {"presentation", true}, {"mutedMic", true},
                           {"touchback-control", true}, {"activeDisplay", true}, {"viewingActiveDisplay", true},
                           {"teacher", 3}, {"marquelVersion", "5.1"}, {"screenLabel", "s1"},
                           {"cameraLabel", "c1"}, {"audioLabel", "a1"}, {"connection-status", 0}};
    const Session session(node);
    EXPECT_EQ(session.uid(), "abc");
    EXPECT_EQ(session.name(), "Ana");
    EXPECT_EQ(session.type(), Session::SessionTypeMobile);
    EXPECT_EQ(session.os(), Session::SessionOSiOS);
    EXPECT_TRUE(session.localConnection());
    EXPECT_TRUE(session.webSocket());
    EXPECT_EQ(session.size(), QSize(1920, 1080));
    EXPECT_EQ(session.rotation(), 0); // the sender reports rotation later
    EXPECT_FALSE(session.screenEnabled());
    EXPECT_FALSE(session.inputEnabled());
    EXPECT_TRUE(session.touchbackControl());
    EXPECT_TRUE(session.viewingActiveDisplay());
    // Presenting and split view are the meeting's: the client's claim is
    // neither taken nor passed on to the others.
    EXPECT_FALSE(session.splitView());
    EXPECT_FALSE(session.activeDisplay());
    // Comparing with QJsonValue(false) is stricter than toBool(): a missing key gives an undefined
    // value, which is not equal to false. The key must therefore be present and overwritten, not
    // just dropped.
    EXPECT_EQ(session.jsonNode().value("activeDisplay"), QJsonValue(false));
    EXPECT_EQ(session.jsonNode().value("presentation"), QJsonValue(false));
    EXPECT_FALSE(session.inputAllowed());
    EXPECT_EQ(session.teacherStatus(), Session::TeacherStatusActive);
    EXPECT_EQ(session.version(), "5.1");
    EXPECT_EQ(session.screenLabel(), "s1");
    EXPECT_EQ(session.cameraLabel(), "c1");
    EXPECT_EQ(session.audioLabel(), "a1");
    EXPECT_EQ(session.jsonNode().value("connection-status").toInt(), 2);
    EXPECT_TRUE(session.isWebRtcClient());
    EXPECT_FALSE(session.isScreenCasting());
}

TEST(SessionTest, DeviceTextsMapExactly)
{
    // The last four rows hold the near misses. Matching is case-sensitive, so "Desktop" and
    // "googlecast" are unknown, and "local" is not accepted as a text although SessionTypeLocal
    // exists.
    const std::vector<std::pair<const char*, Session::SessionType>> types = {
        {"desktop", Session::SessionTypeDesktop},   {"webapp", Session::SessionTypeWebApp},
        {"airplay", Session::SessionTypeAirplay},   {"mobile", Session::SessionTypeMobile},
        {"whiteboard", Session::SessionTypeWhiteboard}, {"miracast", Session::SessionTypeMiracast},
        {"googleCast", Session::SessionTypeGoogleCast}, {"lobby", Session::SessionTypeLobby},
        {"local", Session::SessionTypeUnkown},      {"Desktop", Session::SessionTypeUnkown},
        {"googlecast", Session::SessionTypeUnkown}, {"", Session::SessionTypeUnkown},
    };
    for (const auto& [text, type] : types)
        EXPECT_EQ(Session::typeFromNode(QJsonObject{{"deviceType", text}}), type) << text;
    EXPECT_EQ(Session::typeFromNode(QJsonObject{}), Session::SessionTypeUnkown);

    // "osx" is the only text here that maps to the Apple desktop system; "macos" and the
    // capitalised "Windows" fall through to unknown.
    const std::vector<std::pair<const char*, Session::SessionOS>> systems = {
        {"windows", Session::SessionOSWindows}, {"osx", Session::SessionOSosX},
        {"linux", Session::SessionOSLinux},     {"android", Session::SessionOSAndroid},
        {"ios", Session::SessionOSiOS},         {"Windows", Session::SessionOSUnknown},
        {"macos", Session::SessionOSUnknown},
    };
    for (const auto& [text, os] : systems)
        EXPECT_EQ(Session::osFromNode(QJsonObject{{"deviceOS", text}}), os) << text;
    EXPECT_EQ(Session::osFromNode(QJsonObject{}), Session::SessionOSUnknown);

    const std::set<Session::SessionType> casting = {Session::SessionTypeAirplay, Session::SessionTypeMiracast,
                                                    Session::SessionTypeGoogleCast};
    const std::set<Session::SessionType> webRtc = {Session::SessionTypeDesktop, Session::SessionTypeWebApp,
                                                   Session::SessionTypeMobile, Session::SessionTypeLobby};
    // Reuses the table above, including its unknown texts. Whiteboard and unknown sessions are in
    // neither set, so both questions must be answered with false for them.
    for (const auto& [text, type] : types) {
        const Session session(QJsonObject{{"deviceType", text}});
        EXPECT_EQ(session.isScreenCasting(), casting.count(type) == 1) << text;
        EXPECT_EQ(session.isWebRtcClient(), webRtc.count(type) == 1) << text;
    }

    EXPECT_EQ(Session::statusText(Session::SessionFailed), "Session Failed");
    EXPECT_EQ(Session::statusText(Session::SessionIdle), "Session Idle");
    // 42 is no enumerator, so this checks that an unexpected number gives an empty text instead of
    // a wrong name.
    EXPECT_TRUE(Session::statusText(Session::SessionStatus(42)).isEmpty());
}

TEST(SessionTest, StatusMachineAcceptsExactlyTheAllowedMoves)
{
    using S = Session;
    // Both loops run over this list, giving 8 x 8 = 64 pairs. A new status has to be added here,
    // to the table of allowed moves and to the paths in sessionIn(), as both maps are read with
    // at().
    const QList<S::SessionStatus> all = {S::SessionIdle,         S::SessionDisconnected, S::SessionConnecting,
                                         S::SessionConnected,    S::SessionDisconnecting, S::SessionInitialized,
                                         S::SessionFailed,       S::SessionClosed};
    // The key is the current status, the set holds the statuses it may move to. Disconnected leads
    // only back to Idle, and Failed and Closed can only go on to Disconnecting or Disconnected.
    // The sets hold 23 moves together.
    const std::map<S::SessionStatus, std::set<S::SessionStatus>> allowed = {
        {S::SessionIdle, {S::SessionInitialized, S::SessionConnecting, S::SessionConnected, S::SessionDisconnecting}},
        {S::SessionDisconnected, {S::SessionIdle}},
        {S::SessionConnecting, {S::SessionConnected, S::SessionDisconnecting, S::SessionFailed, S::SessionClosed}},
        {S::SessionConnected, {S::SessionDisconnecting, S::SessionFailed, S::SessionClosed}},
        {S::SessionDisconnecting, {S::SessionDisconnected, S::SessionIdle}},
        {S::SessionInitialized,
         {S::SessionIdle, S::SessionConnecting, S::SessionConnected, S::SessionDisconnecting, S::SessionFailed}},
        {S::SessionFailed, {S::SessionDisconnecting, S::SessionDisconnected}},
        {S::SessionClosed, {S::SessionDisconnecting, S::SessionDisconnected}},
    };

    for (S::SessionStatus from : all) {
        for (S::SessionStatus to : all) {
            // Each pair gets a new session, so an accepted move cannot change the starting point
            // of the next pair.
            auto session = sessionIn(from);
            ASSERT_EQ(session->status(), from);
            // The spy and the log capture are created after the walk to the starting status.
            // Created earlier, they would also count the steps made by sessionIn().
            QSignalSpy changed(session.get(), &Session::statusChanged);
            LogCapture log;
            session->setStatus(to);
            // The text has to match the session's log message letter by letter, wording included,
            // because the check below searches for it as a whole.
            const QString refusal = QStringLiteral("Changing from \"%1\" to \"%2\" is not allow")
                                        .arg(Session::statusText(from), Session::statusText(to));
            // Setting the current status again is a third case: no move, no signal and no refusal
            // in the log. Of the 64 pairs, 8 are of this kind, 23 move and the remaining 33 are
            // refused.
            const bool expectMove = from != to && allowed.at(from).count(to) == 1;
            SCOPED_TRACE(qPrintable(Session::statusText(from) + " -> " + Session::statusText(to)));
            EXPECT_EQ(session->status(), expectMove ? to : from);
            EXPECT_EQ(changed.count(), expectMove ? 1 : 0);
            EXPECT_EQ(log.contains(refusal), !expectMove && from != to);
            // The status machine leaves this key alone: it stays 2 whether the move was taken or
            // refused.
            EXPECT_EQ(session->jsonNode().value("connection-status").toInt(), 2);
        }
    }
}

TEST(SessionTest, InitializedSessionThatNeverConnectsIsClosed)
{
    Session session(QJsonObject{{"uid", "slow"}});
    // Set before init(), with 50 ms in place of the default 30000 so that the test need not wait
    // half a minute.
    session.setConnectingTimeout(50);
    QList<Session::SessionStatus> seen;
    QObject::connect(&session, &Session::statusChanged, [&] { seen.append(session.status()); });
    LogCapture log;
    session.init();
    ASSERT_EQ(session.status(), Session::SessionInitialized);
    // qWaitFor() keeps the event loop running, which a timer needs to fire. The 5000 ms are only
    // an upper limit; the wait ends as soon as the status is reached.
    EXPECT_TRUE(QTest::qWaitFor([&] { return session.status() == Session::SessionDisconnected; }, 5000));
    // Initialized has no direct move to Disconnected, so the time-out has to pass through
    // Disconnecting, and observers see both steps.
    EXPECT_EQ(seen, (QList<Session::SessionStatus>{Session::SessionInitialized, Session::SessionDisconnecting,
                                                   Session::SessionDisconnected}));
    EXPECT_TRUE(log.contains("Closing session"));

    // Closing again is refused and leaves the session as it is.
    session.close();
    EXPECT_EQ(session.status(), Session::SessionDisconnected);
    EXPECT_TRUE(log.contains("is not allow"));
}

TEST(SessionTest, ConnectingInTimeStopsTheTimeOut)
{
    Session session(QJsonObject{{"uid", "quick"}});
    session.setConnectingTimeout(50);
    session.init();
    session.setStatus(Session::SessionConnecting);
    // Waits six times the 50 ms time-out. Were the timer still active after leaving Initialized,
    // the session would have been closed by then.
    QTest::qWait(300);
    EXPECT_EQ(session.status(), Session::SessionConnecting);

    // The default is the 30 s of the protocol.
    EXPECT_EQ(Session::kConnectingTimeoutMs, 30000);
}

TEST(SessionTest, SettersWriteTheNodeAndSignalOnlyOnChange)
{
    // Starting with a muted screen makes the first setScreenEnabled(true) a real change. The
    // second call repeats the value and must stay silent.
    Session session(QJsonObject{{"uid", "u"}, {"mutedScreen", true}});
    QSignalSpy screen(&session, &Session::screenEnabledChanged);
    session.setScreenEnabled(true);
    session.setScreenEnabled(true);
    EXPECT_EQ(screen.count(), 1);
    // The fallback of true matters: if the key were missing, toBool(true) would give true and the
    // check would fail.
    EXPECT_FALSE(session.jsonNode().value("mutedScreen").toBool(true));

    QSignalSpy volume(&session, &Session::outputVolumeChanged);
    // 1.0 is already the start value, so nothing is signalled. Afterwards 0.5 and the first 0.0
    // count as changes, the repeated 0.0 does not, which gives 2.
    session.setOutputVolume(1.0f);
    EXPECT_EQ(volume.count(), 0);
    session.setOutputVolume(0.5f);
    EXPECT_EQ(volume.count(), 1);
    session.setOutputVolume(0.0f);
    session.setOutputVolume(0.0f);
    EXPECT_EQ(volume.count(), 2);

    QSignalSpy mic(&session, &Session::inputEnabledChanged);
    // The node has no mutedMic key, so the microphone starts enabled and this is a change. The key
    // is written with the opposite sense: enabled false becomes mutedMic true.
    session.setInputEnabled(false);
    EXPECT_EQ(mic.count(), 1);
    EXPECT_TRUE(session.jsonNode().value("mutedMic").toBool());

    QSignalSpy output(&session, &Session::outputEnabledChanged);
    QSignalSpy cam(&session, &Session::camEnabledChanged);
    // Both start off, so one signal each is expected. Unlike the screen and microphone setters,
    // this one leaves no outputMuted key in the node.
    session.setOutputEnabled(true);
    session.setCamEnabled(true);
    session.setCamEnabled(true);
    EXPECT_EQ(output.count(), 1);
    EXPECT_EQ(cam.count(), 1);
    EXPECT_FALSE(session.jsonNode().contains("outputMuted"));

    QSignalSpy size(&session, &Session::sizeChanged);
    session.setSize(QSize(640, 480));
    session.setSize(QSize(640, 480));
    EXPECT_EQ(size.count(), 1);
    EXPECT_EQ(session.jsonNode().value("width").toInt(), 640);
    EXPECT_EQ(session.jsonNode().value("height").toInt(), 480);

    QSignalSpy rotation(&session, &Session::rotationChanged);
    session.setRotation(270);
    EXPECT_EQ(rotation.count(), 1);
    EXPECT_EQ(session.jsonNode().value("rotate").toInt(), 270);

    QSignalSpy teacher(&session, &Session::teacherStatusChanged);
    // The node holds the enumeration as a plain integer; waiting for confirmation is 1 and active
    // is 3.
    session.setTeacherStatus(Session::TeacherStatusWaitingConfirmation);
    EXPECT_EQ(teacher.count(), 1);
    EXPECT_EQ(session.jsonNode().value("teacher").toInt(), 1);

    QSignalSpy touch(&session, &Session::touchbackControlChanged);
    session.setTouchbackControl(true);
    EXPECT_EQ(touch.count(), 1);
    EXPECT_TRUE(session.jsonNode().value("touchback-control").toBool());

    QSignalSpy split(&session, &Session::splitViewChanged);
    // Split view is stored under the key "presentation", not under a name of its own.
    session.setSplitView(true);
    session.setSplitView(true);
    EXPECT_EQ(split.count(), 1);
    EXPECT_TRUE(session.jsonNode().value("presentation").toBool());
}

TEST(SessionTest, StatisticsClearWhenThePresenterOrSplitViewRoleEnds)
{
    Session session(QJsonObject{{"uid", "u"}});
    session.setSplitView(true);
    session.setScreenStats("30 fps");
    session.setAudioloopbackStats("48 kHz");

    // Leaving the presenter role clears them even in split view.
    QSignalSpy screenStats(&session, &Session::screenStatsChanged);
    session.setActiveDisplay(false);
    EXPECT_TRUE(session.screenStats().isEmpty());
    EXPECT_TRUE(session.audioloopbackStats().isEmpty());
    EXPECT_EQ(screenStats.count(), 1);
    EXPECT_FALSE(session.jsonNode().value("activeDisplay").toBool(true));

    // Leaving split view clears them only on a session that is not presenter.
    session.setActiveDisplay(true);
    // The statistics have to be filled again before each check, since the calls before this one
    // have cleared them.
    session.setScreenStats("30 fps");
    session.setSplitView(false);
    EXPECT_EQ(session.screenStats(), "30 fps");
    session.setActiveDisplay(false);
    session.setScreenStats("30 fps");
    // Split view was already switched off a few lines up, so this call does not change the value
    // and must clear the statistics all the same. An early return for equal values ahead of the
    // clearing would break it.
    session.setSplitView(false);
    EXPECT_TRUE(session.screenStats().isEmpty());
}

TEST(SessionTest, PresenterSwitchesCallThePlayerAndWriteTheNode)
{
    // Starting as a viewer of the presenter shows that makingPresenter() also ends viewing, both
    // in the session and in its node.
    RecordingSession session(QJsonObject{{"uid", "p"}, {"viewingActiveDisplay", true}});
    session.makingPresenter();
    EXPECT_TRUE(session.activeDisplay());
    EXPECT_FALSE(session.viewingActiveDisplay());
    EXPECT_FALSE(session.jsonNode().value("viewingActiveDisplay").toBool(true));
    EXPECT_TRUE(session.jsonNode().value("activeDisplay").toBool());
    session.stopPresenter();
    EXPECT_FALSE(session.activeDisplay());
    // One call per switch: becoming presenter unmutes the player, stepping down mutes it.
    EXPECT_EQ(session.mutes, (QList<bool>{false, true}));

    session.setViewingPresenter(true);
    // The repeated value must not reach wantViewPresenter() a second time, so only one entry is
    // recorded.
    session.setViewingPresenter(true);
    EXPECT_EQ(session.views, (QList<bool>{true}));
    EXPECT_TRUE(session.jsonNode().value("viewingActiveDisplay").toBool());
}

TEST(SessionTest, UpdateFromNodeKeepsIdentityAndRoles)
{
    const QJsonObject node{{"uid", "me"}, {"name", "Old"}, {"deviceType", "desktop"}, {"deviceOS", "windows"},
                           {"width", 100}, {"height", 50}, {"teacher", 0}};
    Session session(node);
    QSignalSpy uid(&session, &Session::uidChanged);
    QSignalSpy name(&session, &Session::nameChanged);
    QSignalSpy type(&session, &Session::typeChanged);
    QSignalSpy os(&session, &Session::osChanged);
    QSignalSpy size(&session, &Session::sizeChanged);
    QSignalSpy rotation(&session, &Session::rotationChanged);
    QSignalSpy teacher(&session, &Session::teacherStatusChanged);
    QSignalSpy screenLabel(&session, &Session::screenLabelChanged);
    QSignalSpy audioLabel(&session, &Session::audioLabelChanged);

    // The update mixes keys that are taken, such as name and deviceOS, with keys that must be
    // ignored, such as uid, deviceType and teacher. Height is left out on purpose to see the old
    // one kept.
    session.updateFromNode(QJsonObject{{"uid", "someone-else"}, {"name", "New"}, {"deviceType", "airplay"},
                                       {"deviceOS", "linux"}, {"width", 200}, {"rotate", 90},
                                       {"teacher", 3}, {"mutedScreen", true}, {"screenLabel", "screen2"},
                                       {"presentation", true}, {"webSocket", true}, {"marquelVersion", "9"},
                                       {"activeDisplay", true}});

    EXPECT_EQ(session.uid(), "me");
    // The node is checked next to the getter because the two could drift apart: an ignored key
    // must not slip into jsonNode() either.
    EXPECT_EQ(session.jsonNode().value("uid").toString(), "me");
    EXPECT_EQ(session.type(), Session::SessionTypeDesktop);
    EXPECT_EQ(session.jsonNode().value("deviceType").toString(), "desktop");
    EXPECT_EQ(session.teacherStatus(), Session::TeacherStatusNone);
    EXPECT_EQ(session.jsonNode().value("teacher").toInt(), 0);
    EXPECT_EQ(uid.count(), 0);
    EXPECT_EQ(type.count(), 0);
    EXPECT_EQ(teacher.count(), 0);

    EXPECT_FALSE(session.splitView());
    EXPECT_FALSE(session.webSocket());
    EXPECT_EQ(session.version(), "No version found");

    EXPECT_EQ(session.name(), "New");
    EXPECT_EQ(session.os(), Session::SessionOSLinux);
    EXPECT_EQ(session.jsonNode().value("deviceOS").toString(), "linux");
    // Only the width was sent. The height of 50 comes from the earlier node, and the combined
    // change to 200 x 50 is signalled once.
    EXPECT_EQ(session.size(), QSize(200, 50));
    // An update takes the rotation, whereas the constructor ignores the "rotate" key and starts at
    // 0.
    EXPECT_EQ(session.rotation(), 90);
    EXPECT_FALSE(session.screenEnabled());
    EXPECT_FALSE(session.activeDisplay());
    EXPECT_EQ(session.jsonNode().value("activeDisplay"), QJsonValue(false));
    EXPECT_EQ(session.jsonNode().value("presentation"), QJsonValue(false));
    EXPECT_EQ(session.screenLabel(), "screen2");
    EXPECT_EQ(session.jsonNode().value("screenLabel").toString(), "screen2");
    EXPECT_EQ(name.count(), 1);
    EXPECT_EQ(os.count(), 1);
    EXPECT_EQ(size.count(), 1);
    EXPECT_EQ(rotation.count(), 1);
    EXPECT_EQ(screenLabel.count(), 1);
    // The update has no audioLabel, and a missing key must not reset the label or raise its
    // signal.
    EXPECT_EQ(audioLabel.count(), 0);

    // An empty update changes nothing.
    const QJsonObject before = session.jsonNode();
    session.updateFromNode(QJsonObject{});
    EXPECT_EQ(session.jsonNode(), before);
    EXPECT_EQ(name.count(), 1);
}

TEST(SessionTest, SourcesByLabelFollowTheSurfaceItem)
{
    RecordingSession session(QJsonObject{{"uid", "s"}});
    {
        LogCapture log;
        // A session without sources logs a different message from one that has sources but not
        // under the label asked for, as the next block shows.
        EXPECT_EQ(session.getSource("screen"), nullptr);
        EXPECT_TRUE(log.contains("No Sources in session."));
    }
    mediaflux::QTVideoSource screen;
    session.addSource("screen", &screen);
    {
        LogCapture log;
        // Called without a label, it finds nothing although one source is registered: there is no
        // fallback to the only source.
        EXPECT_EQ(session.getSource(), nullptr);
        EXPECT_EQ(session.getSource("audio"), nullptr);
        EXPECT_TRUE(log.contains("No find the source \"audio\" in session."));
    }
    EXPECT_EQ(session.getSource("screen"), &screen);

    mediaflux::QVQTSurfaceItem item;
    QSignalSpy surface(&session, &Session::surfaceItemChanged);
    // The item is linked in both directions: the source knows the item it renders to, and the item
    // knows its source. Setting the same item twice signals once.
    session.setSurfaceItem(&item);
    session.setSurfaceItem(&item);
    EXPECT_EQ(surface.count(), 1);
    EXPECT_EQ(session.getSurfaceItem(), &item);
    EXPECT_EQ(screen.getRenderItem(), &item);
    EXPECT_EQ(item.source(), &screen);

    // Closing takes the sources off the view.
    session.close();
    EXPECT_EQ(session.status(), Session::SessionDisconnected);
    EXPECT_EQ(screen.getRenderItem(), nullptr);
    EXPECT_EQ(item.source(), nullptr);
}

TEST(SessionTest, WhiteboardShapesGoToTheManager)
{
    Session session(QJsonObject{{"uid", "w"}});
    // A null shape is ignored: the manager's list stays empty.
    session.whiteboardAddShape(nullptr);
    EXPECT_TRUE(session.whiteBoardManager()->isEmpty());
    int created = 0;
    QObject::connect(&session, &Session::shapeCreated, [&](const ShapeModel*) { ++created; });
    // The signal is raised by hand on the manager to show that the session passes it on as its
    // own. The slot only counts, so the null argument does no harm.
    Q_EMIT session.whiteBoardManager()->shapeCreated(nullptr);
    EXPECT_EQ(created, 1);
}
