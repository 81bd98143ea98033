// The meeting's presenter, split view, drawings, moderation and shared media, with local
// clients over the real local messenger (tests/peers/ws_live_client.py) whose
// sessions present through the real-time facade under a call id
// (presentertestsession.h). The engine is not started: a call's peer
// connection then never becomes stable, so a listed call holds a presenter
// change back as a call mid-negotiation does.
#include "liveclient.h"
#include "meetingfixture.h"
#include "presentertestsession.h"

#include "analytics/analyticsmanager.h"
#include "app/qmltypes.h"
#include "meeting/kinds/receiversession.h"
#include "meeting/sessionsmodel.h"
#include "rtc/call.h"
#include "rtc/qvrtc.h"
#include "tests/support/logcapture.h"
#include "tests/libs/analytics/testsupport.h"
#include "tests/support/networktools.h"
#include "tests/support/pulsetools.h"
#include "whiteboard/penmodel.h"

#include <QFileInfo>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUuid>

#include <deque>

using nuvel::Meeting;
using nuvel::Session;

namespace {

// Each test gets a running meeting with no presenter. join() adds a client process and a matching
// test session, requests then travel from the client through the messenger to the meeting, and the
// results are read from the meeting, from the session's call counters and from the frames that the
// clients received.
class MeetingPresenterTest : public MeetingFixture
{
protected:
    static void SetUpTestSuite()
    {
        // The collector is started first because its URL goes into the configuration, where it
        // takes the place of the closed port that the base fixture sets by default.
        collector = new analytics_test::Collector;
        setUpMeetingSuite({{QStringLiteral("network/routeprobe"), QStringLiteral("192.0.2.53")},
                           {QStringLiteral("analytics/collector"), QString::fromStdString(collector->url())}});
    }
    static void TearDownTestSuite()
    {
        // The reverse of the set-up order: the collector goes last, after the suite that was
        // configured with its URL.
        MeetingFixture::TearDownTestSuite();
        delete collector;
        collector = nullptr;
    }

    void SetUp() override
    {
        ASSERT_EQ(qgetenv("LUMARO_NETNS"), "1") << "needs the netns rig";
        // The address and the default route must be in place before startMeeting(), because a
        // local meeting takes its identifier from the host address and the clients register with
        // that identifier.
        useRoutedAddress();
        nuvel::SettingsManager::instance()->setModeratorMode(false);
        MeetingFixture::SetUp();
        ASSERT_TRUE(startMeeting());
    }
    void TearDown() override
    {
        // The settings object is shared by the whole process. A test that stops early at a failed
        // ASSERT would otherwise leave moderation on for the cases after it.
        nuvel::SettingsManager::instance()->setModeratorMode(false);
        // This destroys the clients, so that the wait at the start of the base TearDown gives the
        // server time to see them disconnect. The sessions are not touched here, as the model owns
        // them.
        members.clear();
        MeetingFixture::TearDown();
        // The facade outlives the meeting; nothing of this test may stay in it.
        qvrtc::QVRtc::instance()->clearPresenter();
    }

    // Pairs the two ends of one participant: the client that sends and records frames, and the
    // session that counts what the meeting asks of it.
    struct Member
    {
        std::unique_ptr<LiveClient> client;
        PresenterTestSession* session; // owned by the sessions model
    };

    // A registered client and its connected session in the meeting.
    Member& join(const QString& uid)
    {
        Member member {std::make_unique<LiveClient>(certPath), nullptr};
        member.client->send(admittedRegistration(uid));
        // The session is added after the server has confirmed the subscription, so that messages
        // the meeting sends to this client have somewhere to go.
        EXPECT_TRUE(member.client->waitForFrame([](const QJsonObject& frame) {
            return frame.value("localSubscription").toObject().value("state").toString() == QLatin1String("ok");
        }));
        member.session = new PresenterTestSession(uid);
        meeting->sessions()->addSession(member.session);
        // The status is set after the session is in the model. Without it the meeting would refuse
        // the session as presenter, as it does with the connecting session in
        // InvitationsAndTheDisplaysOwnChoices.
        member.session->setStatus(Session::SessionConnected);
        // Moving the member keeps the client object at its place, and a deque does not move its
        // elements when it grows at the end. References from earlier join() calls therefore stay
        // good.
        members.push_back(std::move(member));
        return members.back();
    }

    static QJsonObject activeDisplay(const QString& target)
    {
        return {{"subject", "active-display"}, {"to", "admin-receiver"}, {"target", target}};
    }
    // Whether an "active-display-response" with that success is among the client's frames.
    static bool answered(LiveClient& client, int n, bool success)
    {
        // The number n counts from 1 over the client's whole life, so a second request in a test
        // needs n = 2. With n = 1 the old answer would be read again.
        if (!client.waitForSubject(QStringLiteral("active-display-response"), n))
            return false;
        // The default passed to toBool() is the opposite of the wanted value, so a response whose
        // "success" is missing or not a boolean counts as a mismatch, whichever answer was
        // expected.
        return client.withSubject(QStringLiteral("active-display-response"))
                   .at(n - 1)
                   .value("body")
                   .toObject()
                   .value("success")
                   .toBool(!success)
            == success;
    }
    static bool announcedPresenter(LiveClient& client, const QString& target)
    {
        // A missing target reads as an empty string, so calling this with QString() matches the
        // announcement that nobody presents. The "to" check keeps out the message sent to the old
        // presenter alone.
        return client.waitForFrame([&](const QJsonObject& frame) {
            return frame.value("subject").toString() == QLatin1String("active-display")
                && frame.value("to").toString() == QLatin1String("all") && frame.value("target").toString() == target;
        });
    }
    bool presenting(Session* session)
    {
        // Both conditions are needed. While a change is pending, presenter() already names the new
        // session, so the pointer alone does not show that the change is finished.
        return waitFor([&] { return meeting->status() == Meeting::MeetingPresenting && meeting->presenter() == session; });
    }
    // The "presentation" messages a client received, as "message/quality".
    static QStringList presentations(LiveClient& client)
    {
        // Keeping the order of arrival lets the tests compare whole sequences: an invitation at
        // low quality becomes "invite/low".
        QStringList result;
        for (const QJsonObject& frame : client.withSubject(QStringLiteral("presentation"))) {
            const QJsonObject body = frame.value("body").toObject();
            result.append(body.value("message").toString() + QLatin1Char('/') + body.value("quality").toString());
        }
        return result;
    }

    std::deque<Member> members; // references stay valid as members join
    static analytics_test::Collector* collector;
};

analytics_test::Collector* MeetingPresenterTest::collector = nullptr;

TEST_F(MeetingPresenterTest, APresenterRequestSettlesOnTheFacadesAnswerAndWaitsForAChangeInProgress)
{
    Member& a = join(QStringLiteral("a"));
    Member& b = join(QStringLiteral("b"));
    Member& c = join(QStringLiteral("c"));
    qvrtc::QVRtc* rtc = qvrtc::QVRtc::instance();
    QStringList order;
    QObject watching; // goes before order does
    // Both handlers write to the same list, which makes the order of the two signals visible. The
    // watching object is the connection's context, so its end disconnects them before the captured
    // list is gone.
    QObject::connect(rtc, &qvrtc::QVRtc::presenterChanged, &watching, [&] { order << QStringLiteral("facade"); });
    QObject::connect(meeting.get(), &Meeting::statusChanged, &watching, [&] {
        if (meeting->status() == Meeting::MeetingPresenting)
            order << QStringLiteral("presenting");
    });

    a.client->send(activeDisplay(QStringLiteral("a")));
    ASSERT_TRUE(answered(*a.client, 1, true));
    ASSERT_TRUE(presenting(a.session));
    // The facade has to report the change before the meeting takes on the presenting status. The
    // exact comparison also catches a signal that comes twice.
    EXPECT_EQ(order, (QStringList {"facade", "presenting"}));
    EXPECT_EQ(a.session->makingPresenterCalls, 1);
    EXPECT_TRUE(a.session->activeDisplay());
    EXPECT_TRUE(announcedPresenter(*b.client, QStringLiteral("a")));
    EXPECT_TRUE(announcedPresenter(*c.client, QStringLiteral("a")));

    // A call mid-negotiation holds the next change back.
    const QSharedPointer<qvrtc::Call> negotiating = rtc->createCall(QUuid::createUuid());
    b.client->send(activeDisplay(QStringLiteral("b")));
    // The answer is positive although the change is still pending: it tells the client that the
    // request was accepted, not that it presents already.
    ASSERT_TRUE(answered(*b.client, 1, true));
    // The pending state is awaited before the third client asks. If that request came earlier, it
    // could be judged before there was a change in progress.
    ASSERT_TRUE(waitFor([&] { return rtc->isPresenterChangePending(); }));
    // The new presenter's session is prepared when the request is accepted, before the facade has
    // finished the change.
    EXPECT_EQ(b.session->makingPresenterCalls, 1);
    // The old presenter was told it no longer presents, and stopped.
    EXPECT_TRUE(a.client->waitForFrame([](const QJsonObject& frame) {
        return frame.value("subject").toString() == QLatin1String("active-display")
            && frame.value("to").toString() == QLatin1String("a") && frame.value("target").toString().isEmpty();
    }));
    EXPECT_EQ(a.session->stopPresenterCalls, 1);

    // While it is pending, the next request is refused and changes nothing.
    LogCapture log;
    c.client->send(activeDisplay(QStringLiteral("c")));
    ASSERT_TRUE(answered(*c.client, 1, false));
    EXPECT_TRUE(log.contains(QStringLiteral("There's a presenter change operation in progress. Request for uuid \"c\" "
                                            "become presenter rejected.")))
        << log.lines().join('\n').toStdString();
    // The refusal must come before the session is touched, and the pending presenter must stay the
    // one that was accepted.
    EXPECT_EQ(c.session->makingPresenterCalls, 0);
    EXPECT_EQ(meeting->presenter(), b.session);

    // Once the call is gone the facade finishes the change.
    rtc->closeCall(negotiating);
    // Leaves time for queued events to run, so that the check below sees the state after the call
    // was closed.
    QTest::qWait(100);
    // The facade has no event of its own for a call that leaves while a change waits.
    if (rtc->isPresenterChangePending())
        rtc->applyPresenterChange();
    EXPECT_TRUE(announcedPresenter(*c.client, QStringLiteral("b")));
    EXPECT_TRUE(presenting(b.session));
}

TEST_F(MeetingPresenterTest, ModeratorModeRefusesSelfRequestsButLetsThePresenterLeave)
{
    Member& a = join(QStringLiteral("a"));
    Member& b = join(QStringLiteral("b"));
    // Moderation is switched on after the clients have joined, since SetUp starts with it off.
    // TearDown switches it off again.
    nuvel::SettingsManager::instance()->setModeratorMode(true);
    QSignalSpy rejected(meeting.get(), &Meeting::presentRequestRejected);

    LogCapture log;
    a.client->send(activeDisplay(QStringLiteral("a")));
    ASSERT_TRUE(answered(*a.client, 1, false));
    ASSERT_EQ(rejected.size(), 1);
    // The signal carries the name that can be shown to people, "a laptop", and not the uid "a"
    // that appears in the log line.
    EXPECT_EQ(rejected.at(0).at(0).toString(), QStringLiteral("a laptop"));
    EXPECT_TRUE(log.contains(QStringLiteral("Moderator mode is enabled. Request for uuid \"a\" to become presenter rejected.")));
    EXPECT_EQ(meeting->presenter(), nullptr);
    EXPECT_EQ(a.session->makingPresenterCalls, 0);

    // The display makes a presenter.
    meeting->setPresenter(a.session);
    // Moderation applies to requests from clients. A direct setPresenter() call, as the display
    // makes it, goes through with the mode still on.
    ASSERT_TRUE(presenting(a.session));

    // Another client may not stop it.
    log.clear();
    // An empty target asks for the end of the presentation. It comes from a client that is not the
    // presenter, so the meeting logs it and keeps the presenter.
    b.client->send(activeDisplay(QString()));
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("Presenter change from another client not allowed:")); }));
    EXPECT_EQ(meeting->presenter(), a.session);

    // The presenter itself may leave.
    a.client->send(activeDisplay(QString()));
    // This is the second answer to this client, the first being the refusal at the start of the
    // test.
    ASSERT_TRUE(answered(*a.client, 2, true));
    ASSERT_TRUE(waitFor([&] { return meeting->status() == Meeting::MeetingIdle; }));
    EXPECT_EQ(meeting->presenter(), nullptr);
    EXPECT_EQ(a.session->stopPresenterCalls, 1);
    EXPECT_TRUE(announcedPresenter(*b.client, QString()));
}

TEST_F(MeetingPresenterTest, SplitViewInvitesMaximisesAndKicksBeforeThePresenterIsCleared)
{
    Member& a = join(QStringLiteral("a"));
    Member& b = join(QStringLiteral("b"));
    Member& c = join(QStringLiteral("c"));
    meeting->setPresenter(a.session);
    ASSERT_TRUE(presenting(a.session));

    meeting->enableSplitView();
    // Split view takes over the status while the presenter stays as it was. From here on the
    // status no longer tells whether somebody presents, so presenter() is checked by itself
    // further down.
    EXPECT_EQ(meeting->status(), Meeting::MeetingSplitView);
    ASSERT_TRUE(c.client->waitForFrame([](const QJsonObject& frame) {
        return frame.value("subject").toString() == QLatin1String("presentation-mode")
            && frame.value("body").toObject().value("success").toBool();
    }));

    meeting->addSplitView(QStringLiteral("b"));
    // The clients are added as b, then a, but joined as a, then b. This makes the rows checked
    // below differ from the order of adding: row 0 is a, row 1 is b, and a row past the end gives
    // null.
    meeting->addSplitView(QStringLiteral("a"));
    ASSERT_TRUE(b.client->waitForSubject(QStringLiteral("presentation"), 1));
    const QJsonObject invite = b.client->withSubject(QStringLiteral("presentation")).at(0);
    EXPECT_EQ(invite.value("to").toString(), QStringLiteral("b"));
    EXPECT_EQ(invite.value("body").toObject().value("presentationId").toString(), meeting->id());
    EXPECT_TRUE(invite.value("body").toObject().value("share-audio").toBool());
    // Rows of split view follow the sessions model, not the order of adding.
    EXPECT_EQ(meeting->getSplitViewSession(0), a.session);
    EXPECT_EQ(meeting->getSplitViewSession(1), b.session);
    EXPECT_EQ(meeting->getSplitViewSession(2), nullptr);

    // One session at a time is maximised. The first call raises b to high, the second raises a and
    // so lowers b, and the third raises b again. Together with the invitation that makes four
    // messages to b.
    meeting->setSplitViewMaximizedSession(QStringLiteral("b"));
    meeting->setSplitViewMaximizedSession(QStringLiteral("a"));
    meeting->setSplitViewMaximizedSession(QStringLiteral("b"));
    ASSERT_TRUE(b.client->waitForSubject(QStringLiteral("presentation"), 4));
    EXPECT_EQ(presentations(*b.client),
              (QStringList {"invite/low", "video-quality/high", "video-quality/low", "video-quality/high"}));

    // A presentation message naming another meeting changes nothing; "leave" does.
    b.client->send({{"subject", "presentation"}, {"to", "admin-receiver"},
                    {"body", QJsonObject {{"message", "leave"}, {"presentationId", "0000000001"}}}});
    b.client->send({{"subject", "presentation"}, {"to", "admin-receiver"},
                    {"body", QJsonObject {{"message", "leave"}, {"presentationId", meeting->id()}}}});
    ASSERT_TRUE(b.client->waitForSubject(QStringLiteral("presentation"), 6));
    // The first four messages are skipped. Since b was maximised when it left, it is first set
    // back to low quality and then kicked. The message with the foreign identifier added nothing,
    // or there would be more than these two.
    EXPECT_EQ(presentations(*b.client).mid(4), (QStringList {"video-quality/low", "kick/low"}));
    EXPECT_FALSE(b.session->splitView());

    // The presenter in split view leaves the meeting: kicked first, then no longer presenting.
    meeting->removeUser(QStringLiteral("a"));
    ASSERT_TRUE(a.client->waitForFrame([](const QJsonObject& frame) {
        return frame.value("subject").toString() == QLatin1String("active-display")
            && frame.value("target").toString().isEmpty();
    }));
    // The frames are reduced to the three events whose order matters. Quality messages are left
    // out, as they may fall between the others.
    QStringList seen;
    for (const QJsonObject& frame : a.client->frames()) {
        const QString subject = frame.value("subject").toString();
        if (subject == QLatin1String("active-display") && frame.value("target").toString().isEmpty())
            seen << QStringLiteral("cleared");
        else if (subject == QLatin1String("presentation")
                 && frame.value("body").toObject().value("message").toString() != QLatin1String("video-quality"))
            seen << frame.value("body").toObject().value("message").toString();
    }
    // The announcement to everyone may follow.
    EXPECT_EQ(seen.mid(0, 3), (QStringList {"invite", "kick", "cleared"}));
    ASSERT_TRUE(waitFor([&] { return meeting->presenter() == nullptr; }));
    // Split view keeps the meeting's status.
    EXPECT_EQ(meeting->status(), Meeting::MeetingSplitView);
    meeting->disableSplitView();
    // The presenter was removed while split view was on, so leaving split view leads to the idle
    // status and not back to presenting.
    EXPECT_EQ(meeting->status(), Meeting::MeetingIdle);
}

TEST_F(MeetingPresenterTest, InvitationsAndTheDisplaysOwnChoices)
{
    Member& a = join(QStringLiteral("a"));
    Member& b = join(QStringLiteral("b"));
    QSignalSpy declined(meeting.get(), &Meeting::invitationToPresentDeclined);

    // An invited presenter that leaves declines the invitation.
    meeting->inviteToPresent(QStringLiteral("a"));
    ASSERT_TRUE(presenting(a.session));
    // The client stops before onScreenEnable() was called for it, and this is what turns the stop
    // into a declined invitation.
    a.client->send(activeDisplay(QString()));
    ASSERT_TRUE(waitFor([&] { return declined.size() == 1; }));
    ASSERT_TRUE(waitFor([&] { return meeting->status() == Meeting::MeetingIdle; }));

    // One that turns its screen on has accepted it.
    meeting->inviteToPresent(QStringLiteral("b"));
    ASSERT_TRUE(presenting(b.session));
    meeting->onScreenEnable(QStringLiteral("b"), true);
    EXPECT_TRUE(b.session->screenEnabled());
    b.client->send(activeDisplay(QString()));
    ASSERT_TRUE(waitFor([&] { return meeting->status() == Meeting::MeetingIdle; }));
    // The count is still the one from the first client: stopping after the screen was on is an
    // ordinary end and not a refusal.
    EXPECT_EQ(declined.size(), 1);

    // Choosing the presenter again does not stop it.
    meeting->setPresenter(a.session);
    ASSERT_TRUE(presenting(a.session));
    const int stops = a.session->stopPresenterCalls;
    // Row 0 is a, which presents already. The count of stops was saved just before, so it shows
    // whether the repeated choice ended and restarted the presentation.
    meeting->setPresenter(0);
    QTest::qWait(100);
    EXPECT_EQ(a.session->stopPresenterCalls, stops);
    EXPECT_TRUE(meeting->isPresenter(0));
    EXPECT_FALSE(meeting->isPresenter(1));

    // A session still connecting cannot present: the presenter is dropped.
    auto* connecting = new PresenterTestSession(QStringLiteral("late"));
    // The session is in the model but not yet connected, which separates this case from that of an
    // unknown session.
    meeting->sessions()->addSession(connecting);
    connecting->setStatus(Session::SessionConnecting);
    LogCapture log;
    meeting->setPresenter(connecting);
    EXPECT_TRUE(log.contains(QStringLiteral("who wants be the presenter is not in connected state")));
    EXPECT_EQ(connecting->makingPresenterCalls, 0);
    ASSERT_TRUE(waitFor([&] { return meeting->status() == Meeting::MeetingIdle; }));
    // The refused choice still ends the presentation of a, so the meeting has no presenter
    // afterwards and does not fall back to the old one.
    EXPECT_EQ(meeting->presenter(), nullptr);
    // Outside the model there is no session, which is the presenter when there is none.
    EXPECT_TRUE(meeting->isPresenter(42));
}

TEST_F(MeetingPresenterTest, AShapeReachesThePresenterAndTheOthersAndIsFreedOnce)
{
    Member& a = join(QStringLiteral("a"));
    Member& b = join(QStringLiteral("b"));
    Member& c = join(QStringLiteral("c"));
    meeting->setPresenter(a.session);
    ASSERT_TRUE(presenting(a.session));

    auto* stroke = new PenModel;
    stroke->addPoint(QPointF(10, 20));
    stroke->addPoint(QPointF(30, 40));
    QJsonObject json;
    // The JSON is taken now because the stroke is gone once the signal has been handled, while the
    // comparisons below still need its content.
    stroke->toJson(json);
    int destroyed = 0;
    QObject::connect(stroke, &QObject::destroyed, [&destroyed] { ++destroyed; });
    Q_EMIT b.session->shapeReceived(stroke);
    // The count is read straight after the signal, so the shape must be deleted before the emit
    // returns. A deletion left to the event loop would fail here.
    EXPECT_EQ(destroyed, 1);
    // The presenter's whiteboard manager stores the shape, and both other participants are
    // notified. The author b is left out, since it has drawn the shape itself.
    EXPECT_EQ(a.session->whiteBoardManager()->shapes(), (QList<QJsonObject> {json}));
    EXPECT_EQ(a.session->notifiedShapes, (QList<QJsonObject> {json}));
    EXPECT_EQ(c.session->notifiedShapes, (QList<QJsonObject> {json}));
    EXPECT_TRUE(b.session->notifiedShapes.isEmpty());

    // A client that starts viewing the presenter first gets the drawings made so far.
    c.client->send({{"subject", "view-active-display"}, {"to", "admin-receiver"}, {"source", "c"}, {"view", true}});
    ASSERT_TRUE(waitFor([&] { return c.session->viewingActiveDisplay(); }));
    // One entry is from the live stroke and the second is the stored drawing sent again when the
    // viewing began. There is one stored shape, so the total is two.
    ASSERT_EQ(c.session->notifiedShapes.size(), 2);
    EXPECT_EQ(c.session->notifiedShapes.at(1).value("type"), json.value("type"));
    EXPECT_EQ(c.session->notifiedScales.at(1), 1.0);

    // Without a presenter a shape goes nowhere, and is freed all the same.
    meeting->removePresenter();
    ASSERT_TRUE(waitFor([&] { return meeting->status() == Meeting::MeetingIdle; }));
    Q_EMIT b.session->shapeReceived(new PenModel);
    // The count stays at the two from before, so the shape did not reach a former viewer either.
    EXPECT_EQ(c.session->notifiedShapes.size(), 2);
}

TEST_F(MeetingPresenterTest, TheWhiteboardPresentsUnderItsBracedUuidAndIsClearedWhenReplaced)
{
    Member& a = join(QStringLiteral("a"));
    Session* board = meeting->sessions()->whiteboardSession();
    ASSERT_TRUE(board);
    // The braces belong to the uid: 36 characters of hexadecimal digits and hyphens stand between
    // them. Clients get the same string as the target, so code that compares uids must not strip
    // the braces.
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9a-f-]{36}\\}$")).match(board->uid()).hasMatch());
    EXPECT_EQ(board->name(), QStringLiteral("Whiteboard"));

    LogCapture log;
    // -1 stands for the whiteboard in setPresenter(), next to the row numbers from 0 upwards.
    meeting->setPresenter(-1);
    ASSERT_TRUE(presenting(board));
    EXPECT_TRUE(board->activeDisplay());
    EXPECT_EQ(log.count(QStringLiteral("QUuid(\"%1\")").arg(board->uid())), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(announcedPresenter(*a.client, board->uid()));

    // Replaced, its drawings are cleared and the clients told so by the receiver.
    Session own(QJsonObject {{"uid", "admin-receiver"}, {"name", "Receiver"}, {"deviceType", "desktop"}});
    // The local session supplies the "from" of the message checked below, so it has to be set
    // before the presenter is replaced.
    meeting->sessions()->setLocalSession(&own);
    PenModel stroke;
    stroke.addPoint(QPointF(1, 2));
    board->whiteBoardManager()->addShape(&stroke);
    meeting->setPresenter(a.session);
    // Both checks follow the call directly, so the clearing must be done by the time
    // setPresenter() returns and must not wait for the facade.
    EXPECT_TRUE(board->whiteBoardManager()->isEmpty());
    EXPECT_FALSE(board->activeDisplay());
    EXPECT_TRUE(a.client->waitForFrame([&](const QJsonObject& frame) {
        return frame.value("subject").toString() == QLatin1String("drawing_cleared")
            && frame.value("from").toString() == QLatin1String("admin-receiver")
            && frame.value("body").toObject().value("target").toString() == board->uid();
    }));
    EXPECT_TRUE(presenting(a.session));
    // The model must let go of the session before this local object ends. The checks since it was
    // set are EXPECTs, which do not return; an ASSERT among them could leave the test with the
    // pointer still set.
    meeting->sessions()->setLocalSession(nullptr);
}

// The interface's calls as it makes them: a session from QML is the session,
// not a row number, and a number still names a row or the whiteboard.
TEST_F(MeetingPresenterTest, QmlChoosesThePresenterBySessionOrByRow)
{
    // The static variable makes the registration run once for the process, however often the test
    // is repeated.
    static const bool registered = (nuvel::registerQmlTypes(), true);
    Q_UNUSED(registered)
    Member& a = join(QStringLiteral("a"));
    Member& b = join(QStringLiteral("b"));
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("meeting"), meeting.get());
    // Errors in the script do not stop the test by themselves, so each expression is checked after
    // it ran. A call that fits no overload would be reported here.
    const auto run = [&](const QString& code) {
        QQmlExpression expression(engine.rootContext(), nullptr, code);
        expression.evaluate();
        EXPECT_FALSE(expression.hasError()) << expression.error().toString().toStdString();
    };

    run(QStringLiteral("meeting.setPresenter(meeting.getSession(\"b\"))"));
    ASSERT_TRUE(presenting(b.session));
    // Row 0 is a. Had the session object been turned into the number 0, a would have been asked to
    // present instead of b.
    EXPECT_EQ(a.session->makingPresenterCalls, 0);

    run(QStringLiteral("meeting.setPresenter(0)"));
    ASSERT_TRUE(presenting(a.session));
    run(QStringLiteral("meeting.setPresenter(-1)"));
    ASSERT_TRUE(presenting(meeting->sessions()->whiteboardSession()));
    // A script null must reach the overload that takes a session and clear the presenter. Taken as
    // the number 0 it would choose row 0.
    run(QStringLiteral("meeting.setPresenter(null)"));
    ASSERT_TRUE(waitFor([&] { return meeting->status() == Meeting::MeetingIdle; }));
    EXPECT_EQ(meeting->presenter(), nullptr);
}

} // namespace

TEST_F(MeetingPresenterTest, UsageAnalyticsFollowTheMeetingFromItsFirstSessionToItsClose)
{
    // Earlier cases of this process destroyed their meetings with sessions listed.
    nuvel::AnalyticsManager::instance()->stopMeetingTracking(false);
    // In order, these come from inviteToPresent(), enableSplitView(), addSplitView() and close().
    // Adding to split view counts as an invitation, hence the repeated name.
    const std::vector<std::string> expected {"receiver-invite-to-present", "enable-grid-view",
                                             "receiver-invite-to-present", "receiver-meeting-duration"};
    // Events travel in order: this case's own are the last four once they
    // have all arrived; late ones of earlier cases come before them.
    const auto lastIds = [&](const std::vector<nlohmann::json>& all) {
        // The smaller of 4 and the size is subtracted so that the unsigned index cannot wrap: with
        // 10 events the loop starts at 6, with 2 events at 0.
        std::vector<std::string> ids;
        for (size_t i = all.size() - std::min<size_t>(4, all.size()); i < all.size(); ++i)
            ids.push_back(all[i]["ue"]["data"]["data"]["id"]);
        return ids;
    };

    Member& a = join(QStringLiteral("a"));
    // The second session is there for addSplitView() to find. Its reference is not needed.
    join(QStringLiteral("b"));
    meeting->inviteToPresent(QStringLiteral("a"));
    ASSERT_TRUE(presenting(a.session));
    meeting->enableSplitView();
    meeting->addSplitView(QStringLiteral("b"));
    meeting->close(false);

    std::vector<nlohmann::json> all;
    EXPECT_TRUE(waitFor([&] {
        all = collector->acceptedEvents();
        return lastIds(all) == expected;
    }));
    // A fatal check, because the range below steps back four places from the end, which is
    // undefined for a shorter list.
    ASSERT_GE(all.size(), 4u);
    const std::vector<nlohmann::json> events(all.end() - 4, all.end());
    // The values follow from the fixture's settings: a local meeting without lobby and without
    // moderation. Other defaults there would change this object too.
    const nlohmann::json tracked {{"id", meeting->id().toStdString()}, {"lobby", false}, {"local", true},
                                  {"moderator", false}, {"kind", "pub"}, {"floating_id", false}};
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i]["ue"]["data"]["data"]["id"], expected[i]);
        // Each carries the meeting that began with the first session.
        EXPECT_EQ(events[i]["cx"]["data"][0]["data"], tracked) << i;
    }
}

TEST_F(MeetingPresenterTest, SharedMediaTakeTheScreenUntilAPresenterRequest)
{
    Member& a = join(QStringLiteral("a"));
    nuvel::media::MediaManager* list = meeting->mediaList();
    list->addMedia(QUrl(QStringLiteral("https://example.org/page")));
    // A link is in the list as soon as addMedia() returns, so no wait is needed. The file copies
    // in the playback tests have to be awaited.
    ASSERT_EQ(list->files()->rowCount(), 1);
    const nuvel::media::MediaPtr page = list->files()->items().first();
    const auto command = [&](const char* subject) {
        a.client->send({{"subject", subject}, {"to", "admin-receiver"}, {"mediaId", page->id()}});
    };

    QSignalSpy web(meeting.get(), &Meeting::playWebItem);
    command("playMedia");
    ASSERT_TRUE(waitFor([&] { return !web.isEmpty(); }));
    EXPECT_EQ(web.first(), (QList<QVariant> {page->id(), "https://example.org/page"}));
    EXPECT_EQ(meeting->status(), Meeting::MeetingWebBrowsing);
    // The item's own status and the meeting's status are separate, and both have to change when
    // the item starts.
    EXPECT_EQ(page->status(), nuvel::media::Media::StatusPlaying);

    // Under moderation the client's stop is refused by name and changes nothing.
    nuvel::SettingsManager::instance()->setModeratorMode(true);
    QSignalSpy rejected(meeting.get(), &Meeting::presentRequestRejected);
    QSignalSpy stop(meeting.get(), &Meeting::stopMedia);
    command("stopMedia");
    // The rejection is the event to wait for. Once it has arrived, the absence of a stop signal
    // means something, which it would not right after sending.
    ASSERT_TRUE(waitFor([&] { return !rejected.isEmpty(); }));
    EXPECT_EQ(rejected.first().first(), "a laptop");
    EXPECT_TRUE(stop.isEmpty());
    EXPECT_EQ(page->status(), nuvel::media::Media::StatusPlaying);
    EXPECT_EQ(meeting->status(), Meeting::MeetingWebBrowsing);
    nuvel::SettingsManager::instance()->setModeratorMode(false);

    // A presenter request stops what plays, with one list message.
    ASSERT_TRUE(a.client->waitForSubject(QStringLiteral("mediaList"), 1));
    // List messages from the earlier steps may still be under way. The pause lets them arrive so
    // that the count below is a firm starting point.
    QTest::qWait(500);
    const int lists = a.client->withSubject(QStringLiteral("mediaList")).size();
    QSignalSpy stopped(list, &nuvel::media::MediaManager::mediaStopped);
    a.client->send(activeDisplay(QStringLiteral("a")));
    ASSERT_TRUE(presenting(a.session));
    EXPECT_EQ(stopped.size(), 1);
    EXPECT_EQ(page->status(), nuvel::media::Media::StatusReady);
    // Stopping the page must produce a new list message, so that the clients see the item as ready
    // again.
    ASSERT_TRUE(a.client->waitForSubject(QStringLiteral("mediaList"), lists + 1));

    // With nothing playing a request sends no list.
    a.client->send(activeDisplay(QString()));
    // The second answer to this client: the first belongs to the request that stopped the page.
    ASSERT_TRUE(answered(*a.client, 2, true));
    // The test expects no further message, which no condition can signal. It therefore gives a
    // wrong one a second to arrive.
    QTest::qWait(1000);
    EXPECT_EQ(stopped.size(), 1);
    EXPECT_EQ(a.client->withSubject(QStringLiteral("mediaList")).size(), lists + 1);
}

// The receiver's own session plays the clients' videos: a 10 s clip with a
// 440 Hz tone made by ffmpeg (a key frame every half second) and a copy cut
// short by head, heard on the pulse rig's sink.
class MeetingPlaybackTest : public MeetingPresenterTest
{
protected:
    static constexpr int kClipSeconds = 10;
    static constexpr double kToneHz = 440;
    // Opening and decoding under the sanitizers on two busy cores.
    static constexpr int kPlayDeadlineMs = 30000;

    static void SetUpTestSuite()
    {
        // Checked before the base set-up, since the tests need a sound server to record from.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER")) << "runs only inside the pulse rig";
        MeetingPresenterTest::SetUpTestSuite();
        clips = new QTemporaryDir;
        clip = clips->filePath(QStringLiteral("talk.mp4"));
        testing_tools::runTool(QStringLiteral("ffmpeg"),
            {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=24", "-f",
             "lavfi", "-i", QStringLiteral("sine=frequency=%1:sample_rate=48000").arg(kToneHz), "-t",
             QString::number(kClipSeconds), "-c:v", "libx264", "-preset", "ultrafast", "-g", "12", "-c:a", "aac",
             clip});
        ASSERT_TRUE(QFile::exists(clip));
        broken = clips->filePath(QStringLiteral("broken.mp4"));
        // Half of the file is kept. By default ffmpeg writes the index of an mp4 at the end, so
        // the copy has lost it and cannot be decoded, although it still has the name and the size
        // of a real file.
        testing_tools::runTool(QStringLiteral("sh"),
            {"-c", QStringLiteral("head -c %1 '%2' > '%3'").arg(QFileInfo(clip).size() / 2).arg(clip, broken)});
        lumaro_test::Shell("pactl set-default-sink rig_sink");
        // The loudness check depends on the sink, so its volume is fixed here and not taken from
        // whatever was set before.
        lumaro_test::Shell("pactl set-sink-volume rig_sink 100%");
    }
    static void TearDownTestSuite()
    {
        delete clips;
        clips = nullptr;
        MeetingPresenterTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        MeetingPresenterTest::SetUp();
        // The local session holds the player, so it must exist before a test plays a file. Calling
        // this after the base SetUp means the meeting is already running.
        meeting->createLocalSession();
        auto* own = qobject_cast<nuvel::ReceiverSession*>(meeting->sessions()->localSession());
        ASSERT_NE(own, nullptr);
        player = own->player();
        // The media list must name the receiver as its source. The tests rely on this when they
        // expect the receiver's own player to handle the clip.
        ASSERT_EQ(meeting->mediaList()->source(), "admin-receiver");
    }

    // The copy of file in the meeting's media list.
    nuvel::media::MediaPtr share(const QString& file)
    {
        // The spy is in place before the file is added, so the signal cannot be missed. On a
        // timeout the result is null, which is why the callers assert it before use.
        QSignalSpy added(meeting->mediaList(), &nuvel::media::MediaManager::mediaAdded);
        meeting->mediaList()->addMedia(QUrl::fromLocalFile(file));
        if (!waitFor([&] { return !added.isEmpty(); }, 60000))
            return {};
        return added.first().first().value<nuvel::media::Media*>();
    }
    // The pitch and loudness of two seconds of what the rig's sink plays.
    static QString heard()
    {
        // The recording is needed just until the statistics are read, and the directory removes it
        // on return. The call takes about two seconds, during which the clip plays on.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("heard.raw"));
        lumaro_test::RecordMonitor("rig_sink", file, 2);
        return lumaro_test::RawStat(file);
    }
    // List messages a client received since the last call.
    int newLists(LiveClient& client)
    {
        // The wait lets messages on their way arrive before they are counted. With 3 seen earlier
        // and 4 now, the result is 1. Tests call this once before an action to set the starting
        // point and once after it.
        QTest::qWait(1000);
        const int all = client.withSubject(QStringLiteral("mediaList")).size();
        const int fresh = all - listsSeen;
        listsSeen = all;
        return fresh;
    }
    bool playerIn(mediaflux::QTMediafluxPlayer::PlayerState state)
    {
        // The long deadline is an upper limit: the wait ends as soon as the state is reached.
        return waitFor([&] { return player->playerState() == state; }, kPlayDeadlineMs);
    }

    nuvel::ReceiverPlayer* player = nullptr;
    int listsSeen = 0;
    static QTemporaryDir* clips;
    static QString clip;
    static QString broken;
};

QTemporaryDir* MeetingPlaybackTest::clips = nullptr;
QString MeetingPlaybackTest::clip;
QString MeetingPlaybackTest::broken;

TEST_F(MeetingPlaybackTest, AClientsVideoPlaysPausesStepsResumesAndEnds)
{
    using nuvel::media::Media;
    Member& a = join(QStringLiteral("a"));
    const nuvel::media::MediaPtr video = share(clip);
    ASSERT_TRUE(video);
    const auto command = [&](const char* subject) {
        a.client->send({{"subject", subject}, {"to", "admin-receiver"}, {"mediaId", video->id()}});
    };
    a.client->send(activeDisplay(QStringLiteral("a")));
    ASSERT_TRUE(presenting(a.session));
    // The result is dropped on purpose: the call takes the messages of the set-up out of the next
    // count.
    newLists(*a.client);

    QSignalSpy played(meeting.get(), &Meeting::playVideoItem);
    QSignalSpy loaded(player, &nuvel::ReceiverPlayer::sourceChanged);
    command("playMedia");
    ASSERT_TRUE(waitFor([&] { return !played.isEmpty(); }));
    EXPECT_EQ(played.first().at(1), qobject_cast<nuvel::media::FileMedia*>(video.data())->localUrl());
    EXPECT_EQ(meeting->status(), Meeting::MeetingVideoPlaying);
    // The video takes the screen from the client that was presenting, so the request to play also
    // ends the presentation.
    EXPECT_EQ(meeting->presenter(), nullptr);
    EXPECT_EQ(video->status(), Media::StatusPlaying);
    ASSERT_TRUE(playerIn(mediaflux::QTMediafluxPlayer::PLAYER_PLAYING));
    // The sound is heard once the clip is under way.
    ASSERT_TRUE(waitFor([&] { return player->elapsedTime() >= 1000000; }, kPlayDeadlineMs));
    const QString stat = heard();
    // The estimate is rough, so 390 to 490 Hz is accepted. The amplitude check below is needed as
    // well, because a frequency figure says little about a silent recording.
    EXPECT_NEAR(lumaro_test::StatValue(stat, "Rough frequency"), kToneHz, 50) << stat.toStdString();
    EXPECT_GT(lumaro_test::StatValue(stat, "Maximum amplitude"), 0.1) << stat.toStdString();
    EXPECT_EQ(newLists(*a.client), 1);

    command("pauseMedia");
    ASSERT_TRUE(playerIn(mediaflux::QTMediafluxPlayer::PLAYER_PAUSED));
    // The number itself is held fixed here, so a change in the player's list of states is noticed
    // even where the code uses the name.
    EXPECT_EQ(int(mediaflux::QTMediafluxPlayer::PLAYER_PAUSED), 7);
    EXPECT_EQ(video->status(), Media::StatusPaused);
    EXPECT_EQ(newLists(*a.client), 1);

    // Steps of five seconds, seen on the paused picture.
    const qlonglong before = player->elapsedTime();
    command("stepForwardMedia");
    // Times are in microseconds, with one second allowed either way. The clip is paused roughly
    // four seconds in, so the step lands near nine of its ten seconds. Longer waits before the
    // pause could push the target past the end.
    EXPECT_TRUE(waitFor([&] { return qAbs(player->elapsedTime() - (before + 5000000)) <= 1000000; }, 10000))
        << before << " -> " << player->elapsedTime();
    command("stepBackMedia");
    EXPECT_TRUE(waitFor([&] { return qAbs(player->elapsedTime() - before) <= 1000000; }, 10000))
        << before << " -> " << player->elapsedTime();
    // Stepping changes the position but not the item's status, so the clients get no new list.
    EXPECT_EQ(newLists(*a.client), 0);

    command("playMedia");
    ASSERT_TRUE(playerIn(mediaflux::QTMediafluxPlayer::PLAYER_PLAYING));
    // The second "playMedia" continues the paused item: neither the signal that starts a video nor
    // the loading of a source is repeated.
    EXPECT_EQ(played.size(), 1);
    EXPECT_EQ(loaded.size(), 1) << "resumed, not loaded again";
    EXPECT_EQ(video->status(), Media::StatusPlaying);
    EXPECT_EQ(newLists(*a.client), 1);

    // The limit is 10 + 30 = 40 seconds, enough for the rest of the clip on a slow machine. The
    // end of the clip must bring the item back to ready without a command.
    ASSERT_TRUE(waitFor([&] { return video->status() == Media::StatusReady; }, (kClipSeconds + 30) * 1000));
    EXPECT_EQ(newLists(*a.client), 1);
}

TEST_F(MeetingPlaybackTest, ACutShortCopyFailsOnce)
{
    using nuvel::media::Media;
    Member& a = join(QStringLiteral("a"));
    // Sharing works for the broken file too, as it is a copy and no decoding. The fault comes to
    // light when the item is played.
    const nuvel::media::MediaPtr video = share(broken);
    ASSERT_TRUE(video);
    newLists(*a.client);
    meeting->mediaList()->playMediaItem(video->id());
    ASSERT_TRUE(waitFor([&] { return video->status() == Media::StatusError; }, kPlayDeadlineMs));
    EXPECT_EQ(video->error(), Media::WrongMedia);
    // The play, then the failure; the player's further reports add nothing.
    EXPECT_EQ(newLists(*a.client), 2);
    // Gives repeated error reports from the player time to arrive. The count that follows waits
    // one more second.
    QTest::qWait(2000);
    EXPECT_EQ(newLists(*a.client), 0);
    EXPECT_TRUE(a.client->withSubject(QStringLiteral("mediaError")).isEmpty()) << "the receiver's own player";
}

TEST_F(MeetingPlaybackTest, APresenterRequestStopsThePlayingVideo)
{
    Member& a = join(QStringLiteral("a"));
    const nuvel::media::MediaPtr video = share(clip);
    ASSERT_TRUE(video);
    meeting->mediaList()->playMediaItem(video->id());
    ASSERT_TRUE(playerIn(mediaflux::QTMediafluxPlayer::PLAYER_PLAYING));
    EXPECT_EQ(meeting->status(), Meeting::MeetingVideoPlaying);
    // Called after the player has started, so that the message about the start is not counted with
    // the one about the stop.
    newLists(*a.client);

    QSignalSpy stopped(meeting->mediaList(), &nuvel::media::MediaManager::mediaStopped);
    a.client->send(activeDisplay(QStringLiteral("a")));
    ASSERT_TRUE(presenting(a.session));
    ASSERT_TRUE(waitFor([&] { return player->playerState() != mediaflux::QTMediafluxPlayer::PLAYER_PLAYING; }));
    EXPECT_EQ(stopped.size(), 1);
    EXPECT_EQ(video->status(), nuvel::media::Media::StatusReady);
    // Stopping the video and making the presenter belong to one request, and the clients must hear
    // of the list once, not once for each step.
    EXPECT_EQ(newLists(*a.client), 1);
}

TEST_F(MeetingPlaybackTest, ACopyThePlayerRefusesFailsWithoutPlayingAnother)
{
    using nuvel::media::Media;
    using Player = mediaflux::QTMediafluxPlayer;
    Member& a = join(QStringLiteral("a"));
    nuvel::media::MediaManager* list = meeting->mediaList();
    const nuvel::media::MediaPtr first = share(clip);
    ASSERT_TRUE(first);
    struct Case
    {
        const char* name;
        bool firstStillPlays; // or it was stopped first
        bool linkedOut;       // the stored copy replaced by a link out of the folder, or deleted
    } const cases[] = {
        {"deleted while another video plays", true, false},
        {"linked out of the folder after another video stopped", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first clip is played again in each round. In the second round this also shows that
        // it is still usable after it was stopped.
        list->playMediaItem(first->id());
        ASSERT_TRUE(playerIn(Player::PLAYER_PLAYING));
        if (!c.firstStillPlays) {
            // In this round the player is idle but has had the first clip loaded. A refused file
            // must not make it start that clip again.
            list->stopMediaItem(first->id());
            ASSERT_TRUE(playerIn(Player::PLAYER_STOPPED));
        }
        const nuvel::media::MediaPtr spoilt = share(clip);
        ASSERT_TRUE(spoilt);
        const QString stored = QUrl(qobject_cast<nuvel::media::FileMedia*>(spoilt.data())->localUrl()).toLocalFile();
        // The file is removed after it was shared, so the list still offers the item while the
        // stored copy is missing.
        ASSERT_TRUE(QFile::remove(stored));
        // The link leads to the original clip, which can be played. The failure therefore comes
        // from where the link points and not from the content.
        if (c.linkedOut)
            ASSERT_TRUE(QFile::link(clip, stored));
        newLists(*a.client);

        list->playMediaItem(spoilt->id());
        ASSERT_TRUE(waitFor([&] { return spoilt->status() == Media::StatusError; }, kPlayDeadlineMs));
        EXPECT_EQ(spoilt->error(), Media::WrongMedia);
        // The first video ends as ready in both rounds. The error belongs to the item that was
        // asked for and must not be put on the one before it.
        EXPECT_EQ(first->status(), Media::StatusReady);
        // The play, then the failure, as for a copy the player cannot decode.
        EXPECT_EQ(newLists(*a.client), 2);
        EXPECT_NE(player->playerState(), Player::PLAYER_PLAYING) << "the other video under this one's name";
    }
    EXPECT_TRUE(a.client->withSubject(QStringLiteral("mediaError")).isEmpty()) << "the receiver's own player";
}

// The player stops when its video leaves the screen, and only then.
TEST_F(MeetingPlaybackTest, ThePlayerFollowsOnlyTheVideoOnTheScreen)
{
    using nuvel::media::Media;
    using Player = mediaflux::QTMediafluxPlayer;
    nuvel::SettingsManager* settings = nuvel::SettingsManager::instance();
    const bool sharing = settings->fileSharing();
    settings->setFileSharing(true);
    // The guard puts the old setting back on every way out, including the early return of a failed
    // ASSERT, so later cases see the value they expect.
    const auto restore = qScopeGuard([settings, sharing] { settings->setFileSharing(sharing); });
    join(QStringLiteral("a"));
    Member& b = join(QStringLiteral("b"));
    nuvel::media::MediaManager* list = meeting->mediaList();
    const nuvel::media::MediaPtr video = share(clip);
    ASSERT_TRUE(video);
    const QString upload = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The upload is announced but no data follows, so it stays in the uploading list and is still
    // open when the client leaves.
    b.client->send({{"subject", "addMedia"}, {"id", "add-upload"}, {"to", "admin-receiver"},
                    {"media", QJsonObject {{"id", upload}, {"type", Media::TypeVideo}, {"name", "other.mp4"},
                                           {"fileSize", 100000}}}});
    ASSERT_TRUE(b.client->waitForSubject(QStringLiteral("mediaAdded"), 1));
    ASSERT_TRUE(list->isOnUploadingList(upload));
    list->playMediaItem(video->id());
    ASSERT_TRUE(playerIn(Player::PLAYER_PLAYING));

    // A client leaving mid-upload takes only its upload along.
    meeting->onUserDisconnected(QStringLiteral("b"));
    // The upload goes with its client, while the playing video, shared by the receiver, must not
    // be affected, as the next checks show.
    EXPECT_FALSE(list->isOnUploadingList(upload));
    EXPECT_EQ(player->playerState(), Player::PLAYER_PLAYING);
    EXPECT_EQ(video->status(), Media::StatusPlaying);
    EXPECT_EQ(meeting->status(), Meeting::MeetingVideoPlaying);

    // A link takes the screen and the sound; the video's end is not the link's.
    QSignalSpy added(list, &nuvel::media::MediaManager::mediaAdded);
    list->addMedia(QUrl(QStringLiteral("https://example.org/page")));
    ASSERT_EQ(added.size(), 1);
    const nuvel::media::MediaPtr page = added.first().first().value<Media*>();
    list->playMediaItem(page->id());
    EXPECT_EQ(meeting->status(), Meeting::MeetingWebBrowsing);
    // Checked directly after playMediaItem(): the player must already have left the playing state
    // when the link takes the screen.
    EXPECT_NE(player->playerState(), Player::PLAYER_PLAYING);
    // Stopped now, or at the clip's end had it played on.
    EXPECT_TRUE(playerIn(Player::PLAYER_STOPPED));
    // The stop of the video may be reported late. After a second the link must still count as
    // playing, so the report was matched to the video and not to whatever is on the screen.
    QTest::qWait(1000);
    EXPECT_EQ(page->status(), Media::StatusPlaying);
    EXPECT_EQ(video->status(), Media::StatusReady);

    // A restart ends the video with the meeting's list.
    list->playMediaItem(video->id());
    ASSERT_TRUE(playerIn(Player::PLAYER_PLAYING));
    meeting->restart();
    // The first check is made before the new meeting is ready, so restart() itself has to stop the
    // player. It is repeated below, in case the new start sets the clip going again.
    EXPECT_NE(player->playerState(), Player::PLAYER_PLAYING);
    ASSERT_TRUE(waitFor([&] { return meeting->status() == Meeting::MeetingIdle; }));
    EXPECT_EQ(list->files()->rowCount(), 0);
    EXPECT_NE(player->playerState(), Player::PLAYER_PLAYING);
}
