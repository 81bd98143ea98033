// The signalling thread with a test messenger: start-up, attaching, dispatch
// of every subject to its handler on the GUI thread, sending, the incoming
// message checks and shutdown.
#include "signaling/signalinginterface.h"
#include "signaling/signalinginterfaceprivate.h"
#include "signaling/signalinglimits.h"

#include "logcapture.h"
#include "testmessenger.h"
#include "testsupport.h"
#include "vocabularyfile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>

using nuvel::SignalingInterface;
using nuvel::SignalingInterfacePrivate;

namespace {

// Records which handler ran, and whether it ran on the GUI thread.
class RecordingSignaling : public SignalingInterface
{
public:
    using SignalingInterface::SignalingInterface;

    // Names of the handlers in the order they ran. Tests compare the whole list, so an extra,
    // missing or reordered call fails them.
    QStringList calls;
    int offGuiThread = 0;
    int attachCount = 0;
    bool hasMessenger() const { return !messenger.isNull(); }

protected:
    // Replaces the base implementation and only counts, so attachCount shows how often the object
    // was told to attach.
    void connectToMessenger() override { ++attachCount; }

// #handler turns the method name into the recorded string, so the entries in calls match the names
// in expectedHandlers(). The override keyword makes the build fail if the base class has no such
// virtual handler.
#define RECORD(handler) \
    void handler(const QJsonObject&) override { record(#handler); }
    RECORD(connectReceived)
    RECORD(disconnectReceived)
    RECORD(screenSizeReceived)
    RECORD(connectedToMarquelReceived)
    RECORD(connectionRefusedReceived)
    RECORD(negotiateReceived)
    RECORD(callUpReceived)
    RECORD(acceptCallReceived)
    RECORD(hangUpReceived)
    RECORD(trackUuidReceived)
    RECORD(sendFileReceived)
    RECORD(acceptFileReceived)
    RECORD(cancelSendFileReceived)
    RECORD(cancelReceiveFileReceived)
    RECORD(rejectFileReceived)
    RECORD(clientDisconnectReceived)
    RECORD(receiverDisconnectReceived)
    RECORD(localSubscriptionReceived)
    RECORD(activeDisplayReceived)
    RECORD(activeDisplayUpdateReceived)
    RECORD(viewActiveDisplayReceived)
    RECORD(activeDisplayChangeReceived)
    RECORD(cameraStatusReceived)
    RECORD(setTeacherReceived)
    RECORD(setConnectionStatusReceived)
    RECORD(lobbyJoinedReceived)
    RECORD(lobbyExitedReceived)
    RECORD(droppedFromLobbyReceived)
    RECORD(getCapabilitiesReceived)
    RECORD(clientInfoReceived)
    RECORD(presentationReceived)
    RECORD(muteScreenReceived)
    RECORD(muteMicReceived)
    RECORD(activeCameraReceived)
    RECORD(shareFileReceived)
    RECORD(requestFileReceived)
    RECORD(fileRefusedReceived)
    RECORD(fileDownloadedReceived)
    RECORD(enableFileSharingReceived)
    RECORD(disableFileSharingReceived)
    RECORD(shareFileCancelReceived)
    RECORD(airplayRotateReceived)
    RECORD(drawingClearedReceived)
    RECORD(mediaListReceived)
    RECORD(addMediaReceived)
    RECORD(backMediaReceived)
    RECORD(cancelDownloadReceived)
    RECORD(cancelMediaReceived)
    RECORD(downloadMediaReceived)
    RECORD(forwardMediaReceived)
    RECORD(mediaAddedReceived)
    RECORD(mediaErrorReceived)
    RECORD(muteMediaReceived)
    RECORD(pauseMediaReceived)
    RECORD(playMediaReceived)
    RECORD(removeMediaReceived)
    RECORD(stopMediaReceived)
    RECORD(briscaRebootCommandReceived)
    RECORD(briscaForceUpdateCommandReceived)
    RECORD(briscaGetDeviceInfoCommandReceived)
    RECORD(briscaSetDeviceInfoCommandReceived)
    RECORD(briscaAddDeviceRequestCommandReceived)
    RECORD(briscaAddDeviceConfirmationCommandReceived)
#undef RECORD

private:
    void record(const char* handler)
    {
        // The comparison adds 1 for a call on a thread other than the application's and 0
        // otherwise, so a correct run leaves offGuiThread at 0. A QCoreApplication must exist by
        // then.
        offGuiThread += QThread::currentThread() != QCoreApplication::instance()->thread();
        calls << QString::fromLatin1(handler);
    }
};

// The dispatch table, spelled independently of the vocabulary header.
const QMap<QString, QString>& expectedHandlers()
{
    // Built on the first call and shared afterwards. The 63 entries map each subject to the method
    // name that RECORD stores. A new handler needs an entry here, a RECORD line above, and a
    // higher total in the test that expects 64 calls.
    static const QMap<QString, QString> table {
        {"connect", "connectReceived"},
        {"disconnect", "disconnectReceived"},
        {"screen-size", "screenSizeReceived"},
        {"connected_to_marquel", "connectedToMarquelReceived"},
        {"connection-refused", "connectionRefusedReceived"},
        {"negotiating", "negotiateReceived"},
        {"call-up", "callUpReceived"},
        {"accept-call", "acceptCallReceived"},
        {"hang-up", "hangUpReceived"},
        {"track-uuid", "trackUuidReceived"},
        {"send-file", "sendFileReceived"},
        {"accept-file", "acceptFileReceived"},
        {"cancel-send-file", "cancelSendFileReceived"},
        {"cancel-receive-file", "cancelReceiveFileReceived"},
        {"reject-file", "rejectFileReceived"},
        {"client-disconnect", "clientDisconnectReceived"},
        {"receiver-disconnect", "receiverDisconnectReceived"},
        {"local-subscription", "localSubscriptionReceived"},
        {"active-display", "activeDisplayReceived"},
        {"active-display-update", "activeDisplayUpdateReceived"},
        {"view-active-display", "viewActiveDisplayReceived"},
        {"active-display-change", "activeDisplayChangeReceived"},
        {"status-camera-ad", "cameraStatusReceived"},
        {"set-teacher", "setTeacherReceived"},
        {"set-connection-status", "setConnectionStatusReceived"},
        {"lobby-joined", "lobbyJoinedReceived"},
        {"lobby-exited", "lobbyExitedReceived"},
        {"dropped-from-lobby", "droppedFromLobbyReceived"},
        {"get-capabilities", "getCapabilitiesReceived"},
        {"client-info", "clientInfoReceived"},
        {"presentation", "presentationReceived"},
        {"mute-screen", "muteScreenReceived"},
        {"mute-mic", "muteMicReceived"},
        {"active-camera", "activeCameraReceived"},
        {"share_File", "shareFileReceived"},
        {"request_File", "requestFileReceived"},
        {"file_Refused", "fileRefusedReceived"},
        {"file_downloaded", "fileDownloadedReceived"},
        {"enable-file-sharing", "enableFileSharingReceived"},
        {"disable-file-sharing", "disableFileSharingReceived"},
        {"share-file-cancel", "shareFileCancelReceived"},
        {"airplay-rotate", "airplayRotateReceived"},
        {"drawing_cleared", "drawingClearedReceived"},
        {"mediaList", "mediaListReceived"},
        {"addMedia", "addMediaReceived"},
        {"stepBackMedia", "backMediaReceived"},
        {"cancelDownload", "cancelDownloadReceived"},
        {"cancelMedia", "cancelMediaReceived"},
        {"downloadMedia", "downloadMediaReceived"},
        {"stepForwardMedia", "forwardMediaReceived"},
        {"mediaAdded", "mediaAddedReceived"},
        {"mediaError", "mediaErrorReceived"},
        {"muteMedia", "muteMediaReceived"},
        {"pauseMedia", "pauseMediaReceived"},
        {"playMedia", "playMediaReceived"},
        {"removeMedia", "removeMediaReceived"},
        {"stopMedia", "stopMediaReceived"},
        {"rebootCommand", "briscaRebootCommandReceived"},
        {"UpdateCommand", "briscaForceUpdateCommandReceived"},
        {"getDeviceInfo", "briscaGetDeviceInfoCommandReceived"},
        {"setDeviceInfo", "briscaSetDeviceInfoCommandReceived"},
        {"addDeviceRequest", "briscaAddDeviceRequestCommandReceived"},
        {"addDeviceConfirmation", "briscaAddDeviceConfirmationCommandReceived"},
    };
    return table;
}

// Reads the subjects from the header's source text at run time, so a subject added there is tested
// without a change here. Words of other groups are skipped.
QStringList vocabularySubjects()
{
    QStringList subjects;
    for (const VocabularyWord& w : readVocabulary(LUMARO_SOURCE_DIR "/signaling/signalingvocabulary.h"))
        if (w.group == "Subject")
            subjects << QString::fromStdString(w.word);
    return subjects;
}

// A well-formed message with an empty body. Tests that need more add fields to the returned
// object.
QJsonObject message(const QString& subject)
{
    return {{"subject", subject}, {"from", "client-1"}, {"to", "admin-receiver"}, {"body", QJsonObject()}};
}

// Parts of log lines, found by substring through LogCapture::count(). They must follow the wording
// of the signalling code, and a stale text would let the checks for a count of 0 pass without
// testing anything.
const char kNotImplemented[] = "No signaling function implemented for";
const char kRunning[] = "<<< Signaling thread is running.";
const char kDropped[] = "Dropped a signaling message";

// Gives each test a fresh signalling thread: the factory is set before the test body creates its
// first signalling object, and the thread is shut down after the body's local objects are gone.
class SignalingThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SignalingInterfacePrivate::setMessengerFactory([] { return std::make_unique<TestMessenger>(); });
    }
    void TearDown() override
    {
        // The thread ends before its factory is cleared. This also runs after tests that have
        // already ended the thread, so shutdown() has to accept being called with no thread left.
        SignalingInterfacePrivate::shutdown();
        SignalingInterfacePrivate::setMessengerFactory({});
    }

    static TestMessenger* messenger()
    {
        // Null while there is no thread, or if its messenger is not a TestMessenger. Tests use the
        // result without a check, so they wait for an object to attach first.
        SignalingInterfacePrivate* thread = SignalingInterfacePrivate::instance();
        return thread ? qobject_cast<TestMessenger*>(thread->messenger()) : nullptr;
    }
    static bool waitAttached(const RecordingSignaling& s)
    {
        // Attaching needs the GUI event loop, which waitFor() runs between checks. An object that
        // never attaches makes this return false at the deadline instead of hanging.
        return waitFor([&] { return s.attachCount > 0; });
    }
    // Everything injected before a final "hang-up" has been dispatched once it arrives.
    static bool drain(const QList<RecordingSignaling*>& objects)
    {
        messenger()->inject(message("hang-up"));
        // Every listed object must have seen the message, since each gets its own delivery. The
        // isEmpty() test comes first because last() must not be called on an empty list.
        return waitFor([&] {
            for (RecordingSignaling* s : objects)
                if (s->calls.isEmpty() || s->calls.last() != "hangUpReceived")
                    return false;
            return true;
        });
    }

    // As a fixture member it is installed before SetUp() and removed after TearDown(), so lines
    // logged during start-up and shutdown are captured too.
    LogCapture log;
};

// Injects the whole vocabulary with two objects attached and expects both to record the same calls
// in the same order. Both are attached before the first message, so neither can miss one.
TEST_F(SignalingThreadTest, EverySubjectReachesExactlyItsHandlerOnTheGuiThread)
{
    RecordingSignaling first;
    ASSERT_TRUE(waitAttached(first));
    RecordingSignaling second;
    ASSERT_TRUE(waitAttached(second));

    const QStringList subjects = vocabularySubjects();
    // Guards the loop below: a table subject that the header lacks would never be injected, and
    // its handler would go untested.
    for (const QString& subject : expectedHandlers().keys())
        ASSERT_TRUE(subjects.contains(subject)) << subject.toStdString() << " missing from the vocabulary";

    // Every vocabulary subject, plus one that differs from a known one only in case.
    QStringList sent = subjects;
    // The known subject is "UpdateCommand". Matching is expected to be case-sensitive, so this
    // spelling must end up among the unhandled ones.
    sent << "updatecommand";
    QStringList handled;
    QStringList unhandled;
    // The expected list grows in injection order, so comparing it with calls checks the order as
    // well as the choice of handler.
    for (const QString& subject : qAsConst(sent)) {
        messenger()->inject(message(subject));
        if (expectedHandlers().contains(subject))
            handled << expectedHandlers().value(subject);
        else
            unhandled << subject;
    }
    ASSERT_TRUE(drain({&first, &second}));
    // The closing message of drain() is recorded like any other, so "hangUpReceived" appears
    // twice: once for the vocabulary subject and once for this.
    handled << "hangUpReceived";

    // 63 table entries plus the closing hang-up make 64. The fixed number catches an entry lost
    // from the table, which the comparison below would not notice.
    EXPECT_EQ(handled.size(), 64);
    for (const RecordingSignaling* s : {&first, &second}) {
        EXPECT_EQ(s->calls, handled);
        EXPECT_EQ(s->offGuiThread, 0);
    }
    // Not in the table: one line per live object, nothing else runs.
    EXPECT_TRUE(unhandled.contains("presentation-mode") && unhandled.contains("result-capabilities")
                && unhandled.contains("drop-from-lobby") && unhandled.contains("mediastream-label"));
    const QStringList lines = log.lines();
    for (const QString& subject : qAsConst(unhandled)) {
        const QString line = QString("%1 %2").arg(kNotImplemented, subject);
        // The line has to end with the subject, so a subject that is only the beginning of a
        // longer one is not counted for it. The 2 stands for the two live objects.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.endsWith(line); }), 2)
            << subject.toStdString();
    }
    // The total leaves no room for further lines, so no handled subject was also reported as
    // unimplemented.
    EXPECT_EQ(log.count(kNotImplemented), 2 * unhandled.size());
}

// Covers both ways to attach: early exists before the messenger does and has to wait for it, while
// late finds a running thread and can send at once.
TEST_F(SignalingThreadTest, ObjectsAttachOnceWhetherMadeBeforeOrAfterTheThreadIsReady)
{
    RecordingSignaling early;
    ASSERT_NE(SignalingInterfacePrivate::instance(), nullptr);
    // The event loop has not run since construction, so the object cannot have been told about the
    // messenger yet, although the thread object already exists.
    EXPECT_EQ(early.attachCount, 0);
    EXPECT_FALSE(early.send(message("call-up"))) << "nothing can carry it before the messenger exists";
    ASSERT_TRUE(waitAttached(early));
    // The line is expected only when an object is created while the thread is already running: 0
    // after early, 1 after late.
    EXPECT_EQ(log.count(kRunning), 0);

    RecordingSignaling late;
    EXPECT_EQ(log.count(kRunning), 1);
    EXPECT_TRUE(late.send(message("call-up"))) << "attached during construction";

    // Injected once with both objects attached. An object connected twice would record
    // callUpReceived twice.
    messenger()->inject(message("call-up"));
    ASSERT_TRUE(drain({&early, &late}));
    EXPECT_EQ(early.calls, QStringList({"callUpReceived", "hangUpReceived"}));
    EXPECT_EQ(late.calls, QStringList({"callUpReceived", "hangUpReceived"}));
    // Checked after drain() has run the event loop, so a second, delayed attach notification would
    // have had time to show up.
    EXPECT_EQ(early.attachCount, 1);
    EXPECT_EQ(late.attachCount, 1);
}

// Two objects share one messenger, and their messages must arrive in the order of the send()
// calls, whichever object made them.
TEST_F(SignalingThreadTest, SentMessagesReachTheMessengerOnItsThreadInOrder)
{
    RecordingSignaling a;
    ASSERT_TRUE(waitAttached(a));
    RecordingSignaling b;
    QList<QJsonValue> expected;
    // Even numbers go through a and odd ones through b. The seq field makes the 20 messages
    // distinct, so a swap or a duplicate breaks the comparison below.
    for (int i = 0; i < 20; ++i) {
        QJsonObject m = message("negotiating");
        m.insert("seq", i);
        ASSERT_TRUE((i % 2 ? b : a).send(m));
        expected << m;
    }
    // Waits for at least the expected number, so that a surplus message fails the exact comparison
    // next instead of running into the deadline.
    ASSERT_TRUE(waitFor([&] { return messenger()->sentMessages().size() >= expected.size(); }));
    EXPECT_EQ(messenger()->sentMessages(), expected);

    // A destroyed object's messages stop, the others go on.
    auto gone = std::make_unique<RecordingSignaling>();
    gone.reset();
    ASSERT_TRUE(a.send(message("hang-up")));
    // 20 earlier messages plus this one make 21. The destroyed object must neither add a message
    // nor break the path for a.
    ASSERT_TRUE(waitFor([&] { return messenger()->sentMessages().size() == expected.size() + 1; }));
}

// Feeds seven bad messages and one at the size limit through the messenger. Only the last may
// reach the handlers, and each bad one must leave a single log line.
TEST_F(SignalingThreadTest, MalformedOrOversizedMessagesAreDroppedWithOneLogLine)
{
    RecordingSignaling a;
    ASSERT_TRUE(waitAttached(a));
    RecordingSignaling b;

    const qint64 max = nuvel::maxSignalingMessageSize();
    EXPECT_EQ(max, 1024 * 1024);
    // Compact JSON of exactly max bytes passes; one more byte does not.
    QJsonObject atLimit = message("connect");
    atLimit.insert("pad", QString());
    // Measured with an empty pad, so each 'x' then adds exactly one byte, as it needs no escaping
    // in JSON. Here base is 80 bytes, so the pad takes 1048576 - 80 = 1048496 characters.
    const int base = QJsonDocument(atLimit).toJson(QJsonDocument::Compact).size();
    atLimit.insert("pad", QString(int(max) - base, 'x'));
    ASSERT_EQ(QJsonDocument(atLimit).toJson(QJsonDocument::Compact).size(), max);
    QJsonObject overLimit = atLimit;
    overLimit.insert("pad", QString(int(max) - base + 1, 'x'));

    // In order: a valid message wrapped in an array, a bare string, null, an object without a
    // subject, a number as subject, an object as subject, and a message one byte too long.
    const QList<QJsonValue> dropped {
        QJsonArray {message("connect")},
        QJsonValue("connect"),
        QJsonValue(),
        QJsonObject {{"body", QJsonObject()}},
        QJsonObject {{"subject", 7}},
        QJsonObject {{"subject", QJsonObject {{"subject", "connect"}}}},
        overLimit,
    };
    for (const QJsonValue& v : dropped)
        messenger()->inject(v);
    // Comes after the bad messages and uses the same subject as several of them, so one that
    // slipped through would show as a second connectReceived.
    messenger()->inject(atLimit);
    ASSERT_TRUE(drain({&a, &b}));

    for (const RecordingSignaling* s : {&a, &b})
        EXPECT_EQ(s->calls, QStringList({"connectReceived", "hangUpReceived"}));
    // With two objects attached, a check made per object would log 14 lines instead of 7.
    EXPECT_EQ(log.count(kDropped), dropped.size()) << "one line per message, not per object";
    EXPECT_EQ(log.count(kNotImplemented), 0);
}

// Looks at the state directly after shutdown() with no waiting in between, so the join and the
// deletion must be complete when it returns.
TEST_F(SignalingThreadTest, ShutdownJoinsTheThreadAndDeletesTheMessengerOnIt)
{
    // The counter is static and keeps growing over all tests of the process, so only the
    // difference from this value counts.
    const int before = TestMessenger::destroyedOnOwnThread;
    auto a = std::make_unique<RecordingSignaling>();
    ASSERT_TRUE(waitAttached(*a));
    ASSERT_TRUE(a->hasMessenger());
    // Queued before shutdown, so it is delivered before the thread ends.
    ASSERT_TRUE(a->send(message("disconnect")));
    // QPointer turns null when the object is deleted, which lets the test look at it after
    // shutdown. A plain pointer would dangle.
    QPointer<TestMessenger> m = messenger();

    SignalingInterfacePrivate::shutdown();
    EXPECT_EQ(SignalingInterfacePrivate::instance(), nullptr);
    EXPECT_TRUE(m.isNull());
    EXPECT_EQ(TestMessenger::destroyedOnOwnThread, before + 1);
    // Compared with 0 and not with an earlier value, so a wrong deletion in a previous test of the
    // same process fails here too.
    EXPECT_EQ(TestMessenger::destroyedElsewhere, 0);
    EXPECT_FALSE(a->hasMessenger());
    // With the messenger gone, send() must report failure and not touch the deleted object.
    EXPECT_FALSE(a->send(message("hang-up")));
    a.reset(); // outlives the thread without harm
    // Qt logs this text when a QThread object is destroyed while its thread still runs, so 0 shows
    // that the join came first.
    EXPECT_EQ(log.count("QThread: Destroyed"), 0);
}

// The thread object is expected to become a child of the first signalling object's parent, so
// deleting that parent ends the thread without a call to shutdown().
TEST_F(SignalingThreadTest, ThreadObjectTakesTheFirstParentAndIsJoinedWithIt)
{
    const int before = TestMessenger::destroyedOnOwnThread;
    auto* owner = new QObject;
    // Belongs to owner and is deleted with it below, so it must not be deleted separately or used
    // after that.
    auto* first = new RecordingSignaling(owner);
    ASSERT_TRUE(waitAttached(*first));
    EXPECT_EQ(SignalingInterfacePrivate::instance()->parent(), owner);

    delete owner;
    EXPECT_EQ(SignalingInterfacePrivate::instance(), nullptr);
    EXPECT_EQ(TestMessenger::destroyedOnOwnThread, before + 1);

    // A later signalling object starts a new thread.
    RecordingSignaling next;
    ASSERT_TRUE(waitAttached(next));
    messenger()->inject(message("mute-mic"));
    ASSERT_TRUE(drain({&next}));
    EXPECT_EQ(next.calls, QStringList({"muteMicReceived", "hangUpReceived"}));
}

// Calls onReceivedMessage() directly, past the check that drops malformed messages coming from the
// messenger. An array has no subject, so it must end in the log line for unhandled subjects and
// not in a handler.
TEST_F(SignalingThreadTest, DirectDispatchOfAMessageWithoutSubjectLogsTheEmptySubject)
{
    RecordingSignaling a;
    ASSERT_TRUE(waitAttached(a));
    a.onReceivedMessage(QJsonValue(QJsonArray()));
    // A direct call runs the handler before it returns, so the checks below need no waiting.
    a.onReceivedMessage(QJsonObject {{"subject", "UpdateCommand"}});
    EXPECT_EQ(a.calls, QStringList({"briscaForceUpdateCommandReceived"}));
    EXPECT_EQ(log.count(kNotImplemented), 1);
}

} // namespace
