// The common form of the IQ families and the meetings-service kinds: what is
// read from and written to the wire, compared as parsed XML.
#include "xmpp/iqfamilies.h"
#include "xmpp/iqnamespaces.h"
#include "xmpp/iqsenderpolicy.h"
#include "xmpp/meetingsiqs.h"
#include "xmpp/meetingsmanagers.h"
#include "xmpp/receiverstatuselement.h"
#include "xmpp/xmpptypes.h"
#include "xmpptesting.h"

#include <gtest/gtest.h>

#include <QXmlStreamWriter>

#include <functional>

using namespace xmpp::iq;
using xmpp_testing::parse;
using xmpp_testing::parsed;
using xmpp_testing::xmlOf;
using xmpp_testing::xmlDifference;

namespace {

// The namespaces are spelled out in full instead of being taken from FamilyNamespaces, so that the
// library is compared with fixed text and not with itself.
const QString kMeetingsNs = QStringLiteral("https://signaling.test.invalid/ns/meetings");
const QString kSignalingNs = QStringLiteral("https://signaling.test.invalid/ns/marquel-signaling");
const QString kMediaNs = QStringLiteral("https://media.test.invalid/ns/media");
const QString kCommandsNs = QStringLiteral("https://commands.test.invalid/ns/commands");
// 2026-12-17T12:00:00.123Z
const QString kNow = QStringLiteral("1797508800123");

// Wraps an action element in a complete meetings IQ with a fixed id, addresses and time. The four
// values go in through one arg call, which fills all places in a single pass, so a percent sign
// inside the action would not be taken for a placeholder.
QString meetingsIq(const QString& action, const QString& type = QStringLiteral("set"))
{
    return QStringLiteral("<iq id='q1' type='%1' from='meetings.localhost' to='rx@localhost/tv'>"
                          "<meetings xmlns='%2' ts='%3'>%4</meetings></iq>")
        .arg(type, kMeetingsNs, kNow, action);
}

// Tests that read or write family elements use this fixture, because the namespaces have to be
// configured first. The sender policy and meeting status tests below need no configuration and are
// plain tests.
class IqFormTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Static, so the configuration stays alive until the program ends and not just until this
        // function returns. It is set up once for the whole suite.
        static xmpp_testing::TestConfiguration configuration;
        FamilyNamespaces::configure(configuration.manager());
    }
};

TEST_F(IqFormTest, NamespacesComeFromTheConfiguredHosts)
{
    EXPECT_EQ(FamilyNamespaces::meetings(), kMeetingsNs);
    EXPECT_EQ(FamilyNamespaces::marquelSignaling(), kSignalingNs);
    EXPECT_EQ(FamilyNamespaces::media(), kMediaNs);
    EXPECT_EQ(FamilyNamespaces::commands(), kCommandsNs);
}

// The wire element qualifies by its name, its exact namespace and the presence of its attributes.
// Meetings and commands are tested with ts alone, media also with from and to, and signalling with
// source on top of those.
TEST_F(IqFormTest, FamilyTestNeedsNameExactNamespaceAndEveryFamilyAttribute)
{
    struct Case
    {
        const char* what;
        std::function<bool(const QDomElement&)> test;
        QString family;
        bool expected;
    };
    // Starts with a space so that it can be put directly behind the namespace attribute.
    const QString ts = QStringLiteral(" ts='1'");
    // The namespace is compared as a whole: one extra slash, or a host that merely begins with the
    // right name, is refused. For attributes presence counts and not content, so media with an
    // empty from still passes.
    const Case cases[] = {
        {"meetings", &MeetingsIq::isMeetingsIq, QStringLiteral("<meetings xmlns='%1'%2/>").arg(kMeetingsNs, ts), true},
        {"meetings without ts", &MeetingsIq::isMeetingsIq, QStringLiteral("<meetings xmlns='%1'/>").arg(kMeetingsNs),
         false},
        {"trailing slash", &MeetingsIq::isMeetingsIq,
         QStringLiteral("<meetings xmlns='%1/'%2/>").arg(kMeetingsNs, ts), false},
        {"other host", &MeetingsIq::isMeetingsIq,
         QStringLiteral("<meetings xmlns='https://signaling.test.invalid.evil/ns/meetings'%1/>").arg(ts), false},
        {"no namespace", &MeetingsIq::isMeetingsIq, QStringLiteral("<meetings%1/>").arg(ts), false},
        {"commands", &BriscaIq::isBriscaIq, QStringLiteral("<commands xmlns='%1'%2/>").arg(kCommandsNs, ts), true},
        {"commands in media namespace", &BriscaIq::isBriscaIq,
         QStringLiteral("<commands xmlns='%1'%2/>").arg(kMediaNs, ts), false},
        {"media", &MediaIq::isMediaIq, QStringLiteral("<media xmlns='%1' ts='1' from='a' to='b'/>").arg(kMediaNs),
         true},
        {"media from empty", &MediaIq::isMediaIq,
         QStringLiteral("<media xmlns='%1' ts='1' from='' to='b'/>").arg(kMediaNs), true},
        {"media without from", &MediaIq::isMediaIq, QStringLiteral("<media xmlns='%1' ts='1' to='b'/>").arg(kMediaNs),
         false},
        {"signalling", &MarquelSignalingIq::isMarquelSignalingIq,
         QStringLiteral("<marquel-signaling xmlns='%1' ts='1' from='a' to='b' source='c'/>").arg(kSignalingNs), true},
        {"signalling without source", &MarquelSignalingIq::isMarquelSignalingIq,
         QStringLiteral("<marquel-signaling xmlns='%1' ts='1' from='a' to='b'/>").arg(kSignalingNs), false},
        // The first element of that name counts, not the first child.
        {"second child", &MeetingsIq::isMeetingsIq,
         QStringLiteral("<x xmlns='urn:x'/><meetings xmlns='%1'%2/>").arg(kMeetingsNs, ts), true},
    };
    for (const Case& c : cases) {
        const QDomElement iq = parse(QStringLiteral("<iq id='1' type='set'>") + c.family + QStringLiteral("</iq>"));
        // A mistyped row would parse to a null element and could pass as an expected false, so it
        // stops the test here.
        ASSERT_FALSE(iq.isNull()) << c.what;
        EXPECT_EQ(c.test(iq), c.expected) << c.what;
    }
}

TEST_F(IqFormTest, EveryFamilyReadsAndWritesItsAttributes)
{
    // Present-day milliseconds survive the trip; a bad ts is the epoch.
    const QString media = QStringLiteral("<iq id='m1' type='set'><media xmlns='%1' ts='%2' from='uid-7' to=''/></iq>")
                              .arg(kMediaNs, kNow);
    const MediaIq mediaIq = parsed<MediaIq>(media);
    // The value needs more than 32 bits, so reading it through a plain int would lose it.
    EXPECT_EQ(mediaIq.ts().toMSecsSinceEpoch(), kNow.toLongLong());
    EXPECT_EQ(mediaIq.familyFrom(), "uid-7");
    EXPECT_EQ(mediaIq.familyTo(), "");
    // An empty "to" is not written: the written family element fails the family test.
    const QString mediaOut = xmlOf(mediaIq);
    // xmlDifference returns an empty text when both sides match, so a failure prints the
    // difference itself.
    EXPECT_EQ(xmlDifference(QStringLiteral("<iq id='m1' type='set'><media xmlns='%1' ts='%2' from='uid-7'/></iq>")
                                .arg(kMediaNs, kNow),
                            mediaOut),
              "");
    EXPECT_FALSE(MediaIq::isMediaIq(parse(mediaOut)));

    const QString signaling =
        QStringLiteral("<iq id='s1' type='get'><marquel-signaling xmlns='%1' ts='abc' from='a' to='b' source='c'/></iq>")
            .arg(kSignalingNs);
    const MarquelSignalingIq signalingIq = parsed<MarquelSignalingIq>(signaling);
    // The text abc is not a number, so the time falls back to the epoch instead of becoming an
    // invalid date.
    EXPECT_EQ(signalingIq.ts(), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    EXPECT_EQ(signalingIq.source(), "c");
    // A ts that could not be read is written back as 0. The replacement works on a copy and
    // touches just the ts, since abc occurs nowhere else in the text.
    EXPECT_EQ(xmlDifference(QString(signaling).replace("abc", "0"), xmlOf(signalingIq)), "");

    // Three ways to be unreadable: empty, twenty digits that overflow 64 bits, and digits followed
    // by a letter. The last must not be read as 12.
    for (const QString& ts : {QStringLiteral(""), QStringLiteral("99999999999999999999"), QStringLiteral("12x")}) {
        const BriscaIq commands =
            parsed<BriscaIq>(QStringLiteral("<iq id='c1' type='set'><commands xmlns='%1' ts='%2'/></iq>").arg(kCommandsNs, ts));
        EXPECT_EQ(commands.ts().toMSecsSinceEpoch(), 0) << ts.toStdString();
    }
    const QString commands = QStringLiteral("<iq id='c2' type='result'><commands xmlns='%1' ts='-5'/></iq>").arg(kCommandsNs);
    // A negative ts is a valid number, 5 ms before the epoch, and is kept, unlike the unreadable
    // texts above.
    EXPECT_EQ(xmlDifference(commands, xmlOf(parsed<BriscaIq>(commands))), "");

    // Without its family element nothing is read.
    MeetingsIq meetings(QXmppIq::Set, QDateTime::fromMSecsSinceEpoch(42, Qt::UTC));
    // The refused read leaves the object alone: ts stays at the 42 given to the constructor and is
    // not reset to the epoch, as a bad ts would be.
    EXPECT_FALSE(meetings.readFamilyElement(parse(QStringLiteral("<iq><media ts='1'/></iq>"))));
    EXPECT_EQ(meetings.ts().toMSecsSinceEpoch(), 42);
}

// Every meetings kind reads what it writes: a full wire form goes through
// parsing and writing unchanged.
TEST_F(IqFormTest, MeetingsKindsWriteWhatTheyRead)
{
    // Each kind is a class of its own, so the round trip is held as a function from text to text.
    // That hides the class and lets all kinds share one table.
    struct Case
    {
        const char* kind;
        std::function<QString(const QString&)> roundTrip;
        QString action;
        QString type;
    };
    // The rows hold values that are easily lost on the way: an IPv6 host with port 0, an escaped
    // ampersand in a name, a member with an empty name, and a lobby size of 3 beside two members.
    // A join-ts is plain text, so both a date and a bare 1 come back as written.
    const Case cases[] = {
        {"create-meeting", [](const QString& x) { return xmlOf(parsed<CreateMeetingIq>(x)); },
         "<create-meeting api-version='2.0' marquel-version='5.1' branding='Lumaro'><services>"
         "<service name='ws' host='192.168.1.20' port='8443'/><service name='rtc' host='fe80::1' port='0'/>"
         "</services><lobby><size>12</size></lobby></create-meeting>",
         "set"},
        {"meeting-created", [](const QString& x) { return xmlOf(parsed<MeetingCreatedIq>(x)); },
         "<meeting-created expiry-ts='" + kNow + "' meeting-id='m-1' meeting-unique-id='u-1' "
         "muc-jid='m-1@muc.localhost' branding='Lumaro'><lobby><size>4</size></lobby></meeting-created>",
         "result"},
        {"terminate-meeting", [](const QString& x) { return xmlOf(parsed<TerminateMeetingIq>(x)); },
         "<terminate-meeting meeting-id='m-1'/>", "set"},
        {"meeting-terminated", [](const QString& x) { return xmlOf(parsed<MeetingTerminatedIq>(x)); },
         "<meeting-terminated meeting-id='m-1'/>", "set"},
        {"request-receiver-jid",
         [](const QString& x) {
             // Built by hand because the api version comes from the constructor and not from the
             // wire. The row below therefore has to say 1.0 too, or the written form would differ.
             RequestReceiverJidIq iq(QString(), QStringLiteral("1.0"));
             iq.parse(parse(x));
             return xmlOf(iq);
         },
         "<request-receiver-jid meeting-id='m-1' api-version='1.0'/>", "get"},
        {"receiver-jid", [](const QString& x) { return xmlOf(parsed<ReceiverJidIq>(x)); },
         "<receiver-jid meeting-id='m-1' meeting-unique-id='u-1' receiver-jid='rx@localhost/tv' status='ongoing' "
         "branding='Lumaro'><services><service name='ws' host='10.0.0.2' port='443'/></services>"
         "<lobby><size>2</size></lobby></receiver-jid>",
         "result"},
        {"drop-from-lobby", [](const QString& x) { return xmlOf(parsed<DropFromLobbyIq>(x)); },
         "<drop-from-lobby meeting-id='m-1' client-jid='c@localhost/x'/>", "set"},
        {"dropped-from-lobby", [](const QString& x) { return xmlOf(parsed<DroppedFromLobbyIq>(x)); },
         "<dropped-from-lobby meeting-id='m-1' client-jid='c@localhost/x' method='host'/>", "set"},
        {"lobby-exited", [](const QString& x) { return xmlOf(parsed<LobbyExitedIq>(x)); },
         "<lobby-exited meeting-id='m-1' client-jid='c@localhost/x' method='left'/>", "get"},
        {"lobby-joined", [](const QString& x) { return xmlOf(parsed<LobbyJoinedIq>(x)); },
         "<lobby-joined meeting-id='m-1' join-ts='2026-12-17 12:00' client-jid='c@localhost/x'>"
         "<name>Ann &amp; Bo</name></lobby-joined>",
         "get"},
        {"request-lobby-meta", [](const QString& x) { return xmlOf(parsed<RequestLobbyMetaIq>(x)); },
         "<request-lobby-meta meeting-id='m-1'/>", "get"},
        {"lobby-meta", [](const QString& x) { return xmlOf(parsed<LobbyMetaIq>(x)); },
         "<lobby-meta meeting-id='m-1'><size>3</size><members>"
         "<member client-jid='a@localhost/1' join-ts='1'><name>A</name></member>"
         "<member client-jid='b@localhost/2' join-ts='2'><name></name></member></members></lobby-meta>",
         "get"},
    };
    for (const Case& c : cases) {
        // The same text is both input and expected output. The IQ type differs between rows
        // because it too has to survive the trip.
        const QString wire = meetingsIq(c.action, c.type);
        EXPECT_EQ(xmlDifference(wire, c.roundTrip(wire)), "") << c.kind;
    }
}

TEST_F(IqFormTest, KindTestsRequireTheActionElementAndItsRequiredAttributes)
{
    // The predicates are static members, so plain function pointers are enough. The action doubles
    // as the label of a failing row.
    struct Case
    {
        bool (*test)(const QDomElement&);
        const char* action;
        bool expected;
    };
    // As with the families, an attribute has to be present but may be empty: api-version, status
    // and join-ts all pass without content. Others may be missing altogether, such as the
    // api-version of request-receiver-jid or the client-jid of dropped-from-lobby.
    const Case cases[] = {
        {&CreateMeetingIq::isCreateMeetingIq, "<create-meeting api-version=''/>", true},
        {&CreateMeetingIq::isCreateMeetingIq, "<create-meeting branding='x'/>", false},
        {&MeetingCreatedIq::isMeetingCreatedIq, "<meeting-created expiry-ts='1' meeting-id='m' muc-jid='j'/>", true},
        {&MeetingCreatedIq::isMeetingCreatedIq, "<meeting-created expiry-ts='1' meeting-id='m'/>", false},
        {&TerminateMeetingIq::isTerminateMeetingIq, "<terminate-meeting meeting-id='m'/>", true},
        {&TerminateMeetingIq::isTerminateMeetingIq, "<meeting-terminated meeting-id='m'/>", false},
        {&MeetingTerminatedIq::isMeetingTerminatedIq, "<meeting-terminated/>", false},
        {&RequestReceiverJidIq::isRequestReceiverJidIq, "<request-receiver-jid meeting-id='m'/>", true},
        {&ReceiverJidIq::isReceiverJidIq, "<receiver-jid meeting-id='m' status=''/>", true},
        {&ReceiverJidIq::isReceiverJidIq, "<receiver-jid meeting-id='m'/>", false},
        {&DropFromLobbyIq::isDropFromLobbyIq, "<drop-from-lobby meeting-id='m' client-jid='c'/>", true},
        {&DropFromLobbyIq::isDropFromLobbyIq, "<drop-from-lobby meeting-id='m'/>", false},
        {&DroppedFromLobbyIq::isDroppedFromLobbyIq, "<dropped-from-lobby meeting-id='m'/>", true},
        {&LobbyExitedIq::isLobbyExitedIq, "<lobby-exited client-jid='c'/>", false},
        {&LobbyJoinedIq::isLobbyJoinedIq, "<lobby-joined meeting-id='m' join-ts=''/>", true},
        {&LobbyJoinedIq::isLobbyJoinedIq, "<lobby-joined meeting-id='m'/>", false},
        {&RequestLobbyMetaIq::isRequestLobbyMetaIq, "<request-lobby-meta meeting-id='m'/>", true},
        {&LobbyMetaIq::isLobbyMetaIq, "<lobby-meta meeting-id='m'/>", true},
        {&LobbyMetaIq::isLobbyMetaIq, "<lobby-meta/>", false},
    };
    // Each action is wrapped in an IQ of type set, although meeting-created and receiver-jid are
    // results in the round trips above. The kind is decided by the action element and not by the
    // type.
    for (const Case& c : cases)
        EXPECT_EQ(c.test(parse(meetingsIq(QString::fromLatin1(c.action)))), c.expected) << c.action;
    // Right action, wrong family namespace.
    const QString foreign = meetingsIq("<terminate-meeting meeting-id='m'/>").replace(kMeetingsNs, kMediaNs);
    // The same action passes in the table above, so the changed namespace is the one thing that
    // can make it fail.
    EXPECT_FALSE(TerminateMeetingIq::isTerminateMeetingIq(parse(foreign)));
}

TEST_F(IqFormTest, MeetingsChildrenEdgeCases)
{
    // Empty services and lobby 0: attributes only.
    CreateMeetingIq empty(QStringLiteral("2.0"), QString(), QStringLiteral("Lumaro"), {}, 0);
    // Id and time are fixed so that the written form can be compared with a literal text.
    empty.setId(QStringLiteral("e1"));
    empty.setTs(QDateTime::fromMSecsSinceEpoch(kNow.toLongLong(), Qt::UTC));
    // The helper's text is adapted to an IQ built locally, which has no addresses and its own id.
    // The empty second argument leaves no marquel-version attribute behind.
    const QString emptyWire = meetingsIq("<create-meeting api-version='2.0' branding='Lumaro'/>")
                                  .replace(" from='meetings.localhost' to='rx@localhost/tv'", "")
                                  .replace("'q1'", "'e1'");
    EXPECT_EQ(xmlDifference(emptyWire, xmlOf(empty)), "");
    const CreateMeetingIq emptyBack = parsed<CreateMeetingIq>(emptyWire);
    // What was left out when writing reads back as the same empty values, so absence and emptiness
    // mean the same here.
    EXPECT_TRUE(emptyBack.services().isEmpty());
    EXPECT_EQ(emptyBack.lobbySize(), 0);

    // Services: dotted IPv4 and 8443 read back; 70000 reads as 0; every sibling after the first service counts.
    const CreateMeetingIq withServices = parsed<CreateMeetingIq>(meetingsIq(
        "<create-meeting api-version='2'><services><service name='ws' host='192.168.7.9' port='8443'/>"
        "<other name='x' host='nohost' port='70000'/></services><lobby><size>x</size></lobby></create-meeting>"));
    // Asserted, because the lines below index both entries.
    ASSERT_EQ(withServices.services().size(), 2);
    EXPECT_EQ(withServices.services()[0].host().toString(), "192.168.7.9");
    EXPECT_EQ(withServices.services()[0].port(), 8443);
    // The text nohost is no IP address and gives a null address, but the entry itself is kept.
    EXPECT_TRUE(withServices.services()[1].host().isNull());
    // 70000 is above the highest port, 65535. It becomes 0 and is not cut down to 16 bits, which
    // would give 70000 - 65536 = 4464.
    EXPECT_EQ(withServices.services()[1].port(), 0);
    // A size that is not a number reads as 0, the same as a missing lobby.
    EXPECT_EQ(withServices.lobbySize(), 0);

    // Expiry of a present-day instant to the millisecond.
    const MeetingCreatedIq created = parsed<MeetingCreatedIq>(
        meetingsIq("<meeting-created expiry-ts='" + kNow + "' meeting-id='m' muc-jid='j'/>", "result"));
    EXPECT_EQ(created.expiry().toMSecsSinceEpoch(), kNow.toLongLong());
    // The unique id is optional: without it the kind is still recognised and the value is empty.
    EXPECT_EQ(created.meetingUniqueId(), "");
    // This searches the raw text, so the quotes count: the writer uses double quotes although the
    // input had single ones.
    EXPECT_TRUE(xmlOf(created).contains("expiry-ts=\"" + kNow + "\""));

    // Lobby size and member count may differ; no members, no list.
    const LobbyMetaIq meta = parsed<LobbyMetaIq>(meetingsIq(
        "<lobby-meta meeting-id='m'><size>3</size><members><member client-jid='a' join-ts='1'><name>A</name></member>"
        "<member client-jid='b' join-ts='2'/></members></lobby-meta>"));
    // The size is taken from its own element and not counted from the list, so 3 stands beside two
    // members.
    EXPECT_EQ(meta.lobby().size, 3);
    ASSERT_EQ(meta.lobby().members.size(), 2);
    // The fields run name, client jid, join time. The second member has no name element and gets
    // an empty name.
    EXPECT_EQ(meta.lobby().members[0], (LobbyMember{"A", "a", "1"}));
    EXPECT_EQ(meta.lobby().members[1], (LobbyMember{"", "b", "2"}));
    EXPECT_TRUE(parsed<LobbyMetaIq>(meetingsIq("<lobby-meta meeting-id='m'><size>0</size></lobby-meta>"))
                    .lobby().members.isEmpty());

    // No name child, no name; and none written.
    const LobbyJoinedIq joined = parsed<LobbyJoinedIq>(meetingsIq("<lobby-joined meeting-id='m' join-ts='t'/>"));
    EXPECT_EQ(joined.name(), "");
    // Searching without the closing bracket also catches an empty element written in its short
    // form.
    EXPECT_FALSE(xmlOf(joined).contains("<name"));
}

// A manager claims a stanza by returning true and reports it through its signal. Refusing matters
// as much as taking, because a claimed stanza is not offered to the managers that follow.
TEST_F(IqFormTest, ManagersTakeOnlyIqStanzasOfTheirKind)
{
    CreateMeetingManager createManager;
    MeetingCreatedManager createdManager;
    RequestReceiverJidManager requestJidManager;
    int created = 0;
    QString meetingId;
    // A lambda connected without a context object is called directly, so the counter and the id
    // are already set when handleStanza returns.
    QObject::connect(&createdManager, &MeetingCreatedManager::meetingCreatedIqReceived,
                     [&](const MeetingCreatedIq& iq) {
                         ++created;
                         meetingId = iq.meetingId();
                     });
    QString apiVersion;
    QObject::connect(&requestJidManager, &RequestReceiverJidManager::requestReceiverJidIqReceived,
                     [&](const RequestReceiverJidIq& iq) { apiVersion = iq.apiVersion(); });

    const QString answer = meetingsIq("<meeting-created expiry-ts='1' meeting-id='m-9' muc-jid='j'/>", "error");
    // The stanza is a valid meetings IQ of another kind, so the manager for create-meeting has to
    // leave it alone.
    EXPECT_FALSE(createManager.handleStanza(parse(answer)));
    // Any type is taken: the client decides.
    EXPECT_TRUE(createdManager.handleStanza(parse(answer)));
    EXPECT_EQ(created, 1);
    EXPECT_EQ(meetingId, "m-9");
    // Just the outer tag is renamed. The meeting-created element inside stays valid, so a refusal
    // can come from the stanza name alone.
    for (const char* tag : {"message", "presence"}) {
        QString other = answer;
        other.replace("<iq ", QStringLiteral("<%1 ").arg(tag)).replace("</iq>", QStringLiteral("</%1>").arg(tag));
        EXPECT_FALSE(createdManager.handleStanza(parse(other))) << tag;
    }
    // The refused stanzas must not have raised the signal either: the count is still the one from
    // the accepted IQ.
    EXPECT_EQ(created, 1);
    // An unknown action in the right family is nobody's.
    EXPECT_FALSE(createdManager.handleStanza(parse(meetingsIq("<meeting-error meeting-id='m'/>"))));
    // The request-receiver-jid manager keeps its api version: the wire's is not read.
    EXPECT_TRUE(requestJidManager.handleStanza(
        parse(meetingsIq("<request-receiver-jid meeting-id='m' api-version='9.9'/>", "get"))));
    EXPECT_EQ(apiVersion, "1.0");
    // The advertised feature is the namespace of the family and not the name of the single kind.
    EXPECT_EQ(createdManager.discoveryFeatures(), QStringList{kMeetingsNs});
}

// The element is given 3 attendants in each case, so the status text alone decides whether the
// number is written. The match is exact: In-use with a capital letter leaves it out just as idle
// does.
TEST_F(IqFormTest, ReceiverStatusPublishesAttendantsOnlyInUse)
{
    struct Case
    {
        const char* status;
        const char* attendants;
    };
    for (const Case& c : {Case{"idle", nullptr}, Case{"in-use", "3"}, Case{"In-use", nullptr}}) {
        xmpp::ReceiverStatusElement element(QStringLiteral("2.25.0"), QString::fromLatin1(c.status),
                                            QStringLiteral("linux"), 3);
        element.build();
        QString out;
        QXmlStreamWriter writer(&out);
        element.toXml(&writer);
        // The last place takes either a whole attribute with its leading space or nothing, which
        // keeps the expected text well formed in both cases.
        QString expected = QStringLiteral("<receiver-status xmlns='%1' version-tag='2.25.0' status='%2' "
                                          "receiver-platform='linux'%3/>")
                               .arg(kCommandsNs, QString::fromLatin1(c.status),
                                    c.attendants ? QStringLiteral(" attendants-connected='%1'").arg(c.attendants)
                                                 : QString());
        EXPECT_EQ(xmlDifference(expected, out), "") << c.status;
    }
}

TEST(IqSenderPolicy, ServiceIqsOnlyFromTheirService)
{
    using Family = xmpp::IqSenderPolicy::Family;
    // The first address is the service for the meetings family, the second the one for commands.
    // The other policy leaves the second empty to show what happens when no commands service is
    // configured.
    const xmpp::IqSenderPolicy policy(QStringLiteral("meetings.localhost"), QStringLiteral("devices@localhost"));
    const xmpp::IqSenderPolicy unconfigured(QStringLiteral("meetings.localhost"), QString());
    struct Case
    {
        const xmpp::IqSenderPolicy& policy;
        Family family;
        const char* from;
        bool allowed;
    };
    // A host matches in any letter case and with any resource behind the slash, but a user part or
    // a longer host name makes it a different sender. With no commands service configured nobody
    // is allowed, and an empty sender must not match the empty setting. Media and signalling are
    // not tied to a service, so a sender that is neither address passes.
    const Case cases[] = {
        {policy, Family::Meetings, "meetings.localhost", true},
        {policy, Family::Meetings, "Meetings.Localhost", true},
        {policy, Family::Meetings, "meetings.localhost/worker", true},
        {policy, Family::Meetings, "intruder@localhost/x", false},
        {policy, Family::Meetings, "intruder@meetings.localhost", false},
        {policy, Family::Meetings, "meetings.localhost.evil", false},
        {policy, Family::Meetings, "", false},
        {policy, Family::Commands, "devices@localhost/admin", true},
        {policy, Family::Commands, "meetings.localhost", false},
        {unconfigured, Family::Commands, "devices@localhost", false},
        {unconfigured, Family::Commands, "", false},
        {policy, Family::Media, "anyone@localhost/x", true},
        {policy, Family::MarquelSignaling, "anyone@localhost/x", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.policy.isAllowedSender(c.family, QString::fromLatin1(c.from)), c.allowed) << c.from;
}

// Letter case counts here, unlike for the host names of the sender policy: Expired with a capital
// is Unknown, and so is an empty text.
TEST(MeetingStatus, ExactWordsOnly)
{
    EXPECT_EQ(xmpp::meetingStatusFromText("ongoing"), xmpp::Ongoing);
    EXPECT_EQ(xmpp::meetingStatusFromText("terminated"), xmpp::Terminated);
    EXPECT_EQ(xmpp::meetingStatusFromText("expired"), xmpp::Expired);
    EXPECT_EQ(xmpp::meetingStatusFromText("offline"), xmpp::Offline);
    EXPECT_EQ(xmpp::meetingStatusFromText("Expired"), xmpp::Unknown);
    EXPECT_EQ(xmpp::meetingStatusFromText(""), xmpp::Unknown);
}

} // namespace
