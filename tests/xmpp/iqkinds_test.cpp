// The rules of the media, device-management and signalling kinds that the
// shape tables do not show: which stanzas each kind test takes, defaults,
// and the readers' odd cases.
#include "media/media.h"
#include "xmpp/briscaiqs.h"
#include "xmpp/briscamanagers.h"
#include "xmpp/iqnamespaces.h"
#include "xmpp/mediaiqs.h"
#include "xmpp/mediamanagers.h"
#include "xmpp/signalingiqs.h"
#include "xmpp/signalingmanagers.h"
#include "xmpptesting.h"

#include <gtest/gtest.h>

#include <QXmlStreamWriter>

#include <functional>
#include <memory>

using namespace xmpp::iq;
using xmpp_testing::parse;
using xmpp_testing::parsed;
using xmpp_testing::xmlOf;
using xmpp_testing::xmlDifference;

namespace {

// Builds a whole stanza around one action. The action goes into the family's own %1 first; the
// two-argument arg() then fills tag and body in a single pass, so a %1 inside the finished body
// would not be replaced again. With the default tag the result is <iq id='q1' type='set'>...</iq>.
QString stanza(const QString& family, const QString& action, const QString& tag = QStringLiteral("iq"))
{
    return QStringLiteral("<%1 id='q1' type='set'>%2</%1>").arg(tag, QString(family).arg(action));
}

// Passing "%1" for %2 leaves one open placeholder where the action belongs, which stanza() fills.
// Both arguments must go into one arg() call: chained calls would fill the lowest-numbered
// placeholder each time. The namespace is read at call time, so this works only after
// FamilyNamespaces::configure().
QString media(const QString& action)
{
    return stanza(QStringLiteral("<media xmlns='%1' ts='1' from='a' to='b'>%2</media>").arg(FamilyNamespaces::media(), "%1"),
                  action);
}

// Unlike the media wrapper this one has no from or to, and the kind tests below still take its
// stanzas.
QString commands(const QString& action)
{
    return stanza(QStringLiteral("<commands xmlns='%1' ts='1'>%2</commands>").arg(FamilyNamespaces::commands(), "%1"),
                  action);
}

// Adds source to the attributes of the media wrapper, because a signalling stanza without it is
// refused, as the last row of the kind table shows.
QString signaling(const QString& action)
{
    return stanza(QStringLiteral("<marquel-signaling xmlns='%1' ts='1' from='a' to='b' source='c'>%2</marquel-signaling>")
                      .arg(FamilyNamespaces::marquelSignaling(), "%1"),
                  action);
}

class IqKindsTest : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite. Every helper above puts a configured namespace
    // into its XML, so the namespaces must be set before a test body builds a stanza.
    static void SetUpTestSuite()
    {
        // Static, so that the configuration outlives this function and is still there while the
        // tests run.
        static xmpp_testing::TestConfiguration configuration;
        FamilyNamespaces::configure(configuration.manager());
    }
};

// Checks attribute presence, not content: mediaId='' is enough for playMedia, and the signalling
// rows pass with all their attributes empty. The exception is immediate, whose value decides
// whether when is required too: only the exact text 'true' does without it, so 'TRUE' alone is
// refused while 'yes' with when='5' is taken.
TEST_F(IqKindsTest, KindTestsTakeOnlyTheirActionWithItsRequiredAttributes)
{
    struct Case
    {
        // Printed when the row fails, as the loop gives no other hint of which row it was.
        const char* what;
        bool (*test)(const QDomElement&);
        QString xml;
        bool taken;
    };
    // Built inside the test body and not at namespace scope, since each row calls the stanza
    // helpers and those need the configured namespaces.
    const Case cases[] = {
        {"play", &PlayMediaIq::isPlayMediaIq, media("<playMedia mediaId=''/>"), true},
        {"play without id", &PlayMediaIq::isPlayMediaIq, media("<playMedia/>"), false},
        {"forward", &ForwardMediaIq::isForwardMediaIq, media("<stepForwardMedia mediaId='1'/>"), true},
        {"back", &BackMediaIq::isBackMediaIq, media("<stepBackMedia mediaId='1'/>"), true},
        {"forward by its class name", &ForwardMediaIq::isForwardMediaIq, media("<forwardMedia mediaId='1'/>"), false},
        {"mute without mute", &MuteMediaIq::isMuteMediaIq, media("<muteMedia mediaId='1'/>"), false},
        {"error without code", &MediaErrorIq::isMediaErrorIq, media("<mediaError mediaId='1'/>"), false},
        {"add without item", &AddMediaIq::isAddMediaIq, media("<addMedia/>"), true},
        {"media family without from", &PlayMediaIq::isPlayMediaIq,
         stanza(QStringLiteral("<media xmlns='%1' ts='1' to='b'>%2</media>").arg(FamilyNamespaces::media(), "%1"),
                "<playMedia mediaId='1'/>"),
         false},
        {"add-device without timeout", &AddDeviceRequestIq::isAddDeviceRequestIq,
         commands("<add-device-request code='1'/>"), false},
        {"confirmation without account", &AddDeviceConfirmationIq::isAddDeviceConfirmationIq,
         commands("<add-device-confirmation user-name='u'/>"), false},
        {"update now", &UpdateIq::isUpdateIq, commands("<update immediate='true'/>"), true},
        {"update later without when", &UpdateIq::isUpdateIq, commands("<update immediate='false'/>"), false},
        {"update yes with when", &UpdateIq::isUpdateIq, commands("<update immediate='yes' when='5'/>"), true},
        {"update without immediate", &UpdateIq::isUpdateIq, commands("<update when='5'/>"), false},
        {"reboot TRUE without when", &RebootIq::isRebootIq, commands("<reboot immediate='TRUE'/>"), false},
        {"get-device-info bare", &GetDeviceInfoRequestIq::isGetDeviceInfoRequestIq, commands("<get-device-info/>"),
         true},
        {"connect without pin, jid, teacher", &ConnectToMeetingIq::isConnectToMeetingIq,
         signaling("<connect-to-meeting name='' device-type='' device-os='' meeting-id='' width='' height=''/>"), true},
        {"connect without width", &ConnectToMeetingIq::isConnectToMeetingIq,
         signaling("<connect-to-meeting name='' device-type='' device-os='' meeting-id='' height=''/>"), false},
        {"connected without optional flags", &ConnectedToMeetingIq::isConnectedToMeetingIq,
         signaling("<connected-to-meeting active-display-allow='' audio-allow='' camera-allow='' file-share-allow=''"
                   " active-camera='' whiteboard-allow='' moderator-mode=''/>"),
         true},
        {"connected without active-camera", &ConnectedToMeetingIq::isConnectedToMeetingIq,
         signaling("<connected-to-meeting active-display-allow='' audio-allow='' camera-allow='' file-share-allow=''"
                   " whiteboard-allow='' moderator-mode=''/>"),
         false},
        {"set-teacher without teacher", &SetTeacherIq::isSetTeacherIq, signaling("<set-teacher target='x'/>"), false},
        {"client-info without width", &ClientInfoIq::isClientInfoIq,
         signaling("<client-info client-jid='' uid='' name='' device-type='' device-os=''/>"), true},
        {"get-capabilities without branding", &GetCapabilitiesIq::isGetCapabilitiesIq,
         signaling("<get-capabilities client-jid='' marquel-version='' name='' device-type='' device-os=''/>"), false},
        {"get-capabilities all empty", &GetCapabilitiesIq::isGetCapabilitiesIq,
         signaling("<get-capabilities client-jid='' marquel-version='' branding='' name='' device-type=''"
                   " device-os=''/>"),
         true},
        {"become-active-display bare", &BecomeActiveDisplayIq::isBecomeActiveDisplayIq,
         signaling("<become-active-display/>"), true},
        {"mute-mic without value", &MuteMicIq::isMuteMicIq, signaling("<mute-mic/>"), false},
        {"share-file-downloaded is not the element", &ShareFileDownloadedIq::isShareFileDownloadedIq,
         signaling("<share-file-downloaded filename='f'/>"), false},
        {"file-downloaded", &ShareFileDownloadedIq::isShareFileDownloadedIq, signaling("<file-downloaded filename='f'/>"),
         true},
        {"webrtc without call-id", &WebrtcNegotiationIq::isWebrtcNegotiationIq,
         signaling("<webrtc-negotiation type='offer'/>"), false},
        {"webrtc without text", &WebrtcNegotiationIq::isWebrtcNegotiationIq,
         signaling("<webrtc-negotiation type='x' call-id='c'/>"), true},
        {"presentation without quality", &PresentationIq::isPresentationIq,
         signaling("<presentation message='m' presentationId='p'/>"), true},
        {"presentation without id", &PresentationIq::isPresentationIq, signaling("<presentation message='m'/>"), false},
        {"signalling family without source", &CallUpIq::isCallUpIq,
         stanza(QStringLiteral("<marquel-signaling xmlns='%1' ts='1' from='a' to='b'>%2</marquel-signaling>")
                    .arg(FamilyNamespaces::marquelSignaling(), "%1"),
                "<call-up call-id='c'/>"),
         false},
    };
    // EXPECT and not ASSERT, so one failing row does not hide the rows after it.
    for (const Case& c : cases)
        EXPECT_EQ(c.test(parse(c.xml)), c.taken) << c.what;
}

// Handling has two visible effects, the return value and the signal, and both are checked. The
// stanza's type plays no part in the choice: a result is delivered just as a set would be.
TEST_F(IqKindsTest, ManagersTakeIqStanzasOfTheirKindWhateverTheirType)
{
    RebootManager reboot;
    QList<RebootIq> rebooted;
    // A connection to a lambda without a context object is direct, so the list is already filled
    // when handleStanza() returns and no event loop is needed.
    QObject::connect(&reboot, &RebootManager::rebootIqReceived, [&](const RebootIq& iq) { rebooted << iq; });
    const QString rebootXml = commands("<reboot immediate='true'/>");
    // replace() changes its string in place, hence the copy of the const text. Both the opening
    // and the closing tag are renamed, otherwise the XML would not be well formed. Only the tag
    // differs from a stanza the manager takes.
    EXPECT_FALSE(reboot.handleStanza(parse(QString(rebootXml).replace("<iq", "<message").replace("</iq>", "</message>"))));
    // Same family and same attribute, but another action: the namespace alone is not enough for a
    // manager to take a stanza.
    EXPECT_FALSE(reboot.handleStanza(parse(commands("<update immediate='true'/>"))));
    EXPECT_TRUE(reboot.handleStanza(parse(QString(rebootXml).replace("type='set'", "type='result'"))));
    // A count of one also shows that the two refused stanzas raised no signal. It is an ASSERT
    // because at(0) on an empty list would abort the run.
    ASSERT_EQ(rebooted.count(), 1);
    EXPECT_EQ(rebooted.at(0).type(), QXmppIq::Result);
    EXPECT_EQ(reboot.discoveryFeatures(), QStringList{FamilyNamespaces::commands()});

    // Constructed with share-audio true, read as false when missing.
    PresentationManager presentation;
    // Only the flag is kept, since it is all that is checked; the stanza itself is not needed
    // after the slot returns.
    QList<bool> presented;
    QObject::connect(&presentation, &PresentationManager::presentationIqReceived,
                     [&](const PresentationIq& iq) { presented << iq.shareAudio(); });
    EXPECT_TRUE(presentation.handleStanza(parse(signaling("<presentation message='m' presentationId='p'/>"))));
    ASSERT_EQ(presented.count(), 1);
    EXPECT_FALSE(presented.at(0));

    // Kinds the receiver only sends are taken by nobody.
    BecomeActiveDisplayResponseManager response;
    EXPECT_FALSE(response.handleStanza(parse(signaling("<become-active-display-response target='t' value='true'/>"))));
    // The family is still announced as a feature although the manager has just refused its own
    // kind.
    EXPECT_EQ(response.discoveryFeatures(), QStringList{FamilyNamespaces::marquelSignaling()});
    MediaListManager list;
    EXPECT_EQ(list.discoveryFeatures(), QStringList{FamilyNamespaces::media()});
}

// A value can come from two places: the constructor, when nothing was parsed, and the reader, when
// an attribute is missing or malformed. The two often differ, for example -1 against 0 for
// maxUsers(), so both are pinned here.
TEST_F(IqKindsTest, SignallingReadersKeepTheirDefaultsAndLabels)
{
    // Labels: empty or missing reads as the track's name on connect-to-meeting,
    // but a participant record keeps what it had.
    const auto connect = parsed<ConnectToMeetingIq>(signaling("<connect-to-meeting screen-label='' camera-label='cam'/>"));
    // Three cases in one stanza: screen-label is empty and falls back to "screen", camera-label
    // has text and keeps it, audio-label is missing and falls back to "audio".
    EXPECT_EQ(connect.screenLabel(), "screen");
    EXPECT_EQ(connect.cameraLabel(), "cam");
    EXPECT_EQ(connect.audioLabel(), "audio");
    // The missing attribute reads as false, while an object that was never parsed starts as true,
    // as checked just below.
    EXPECT_FALSE(connect.mutedMic());
    EXPECT_TRUE(connect.token().isEmpty());

    const ConnectToMeetingIq fresh;
    EXPECT_TRUE(fresh.mutedMic());
    // Two steps down: from the iq to the family element, then to the action that holds the
    // attributes.
    const QDomElement written = parse(xmlOf(fresh)).firstChildElement().firstChildElement();
    EXPECT_EQ(written.attribute("muted-mic"), "true");
    EXPECT_EQ(written.attribute("width"), "0");
    // The child element is written even when there are no credentials; only its token attribute is
    // left out.
    EXPECT_FALSE(written.firstChildElement("teacher-credentials").isNull());
    EXPECT_FALSE(written.firstChildElement("teacher-credentials").hasAttribute("token"));

    MarquelClient record;
    record.setScreenLabel(QStringLiteral("kept"));
    // The record already holds a screen label, and the element read into it has no screen-label,
    // so the old value must survive. Numbers and flags behave differently: a missing width becomes
    // 0 and a missing muted-mic becomes false.
    record.fromXml(parse("<marquel-client camera-label=''/>"));
    EXPECT_EQ(record.screenLabel(), "kept");
    // QString compares null and empty as equal, so this says only that there is no text.
    EXPECT_EQ(record.cameraLabel(), "");
    EXPECT_EQ(record.width(), 0);
    EXPECT_FALSE(record.mutedMic());
    EXPECT_EQ(MarquelClient().width(), -1);

    // Participants: the leading stranger is skipped, the trailing one read.
    const auto connected = parsed<ConnectedToMeetingIq>(
        signaling("<connected-to-meeting><marquel-clients><x uid='0'/><marquel-client uid='1'/><y uid='2'/>"
                  "</marquel-clients></connected-to-meeting>"));
    // Reading starts at the first marquel-client and then takes each following sibling whatever
    // its tag: x is passed over, uid 1 and uid 2 are kept. The ASSERT guards the at(1) below.
    ASSERT_EQ(connected.marquelClients().size(), 2);
    EXPECT_EQ(connected.marquelClients().at(1).uid(), "2");
    EXPECT_EQ(connected.maxUsers(), 0);
    EXPECT_EQ(ConnectedToMeetingIq().maxUsers(), -1);

    // sdp-m-line-index: missing keeps -1, garbage reads 0; text over several nodes joins.
    const auto webrtc = parsed<WebrtcNegotiationIq>(
        signaling("<webrtc-negotiation type='x' call-id='c'>a<![CDATA[<b>]]>c</webrtc-negotiation>"));
    EXPECT_EQ(webrtc.sdpMLineIndex(), -1);
    EXPECT_EQ(webrtc.content(), "a<b>c");
    // This stanza has no call-id, so isWebrtcNegotiationIq() would refuse it, yet it can be read:
    // the reader does not repeat the kind test's checks.
    EXPECT_EQ(parsed<WebrtcNegotiationIq>(signaling("<webrtc-negotiation sdp-m-line-index='x'/>")).sdpMLineIndex(), 0);

    // Only the spelling 'true' counts as true here; the capital letter makes it false.
    EXPECT_EQ(parsed<MuteMicIq>(signaling("<mute-mic value='True'/>")).value(), false);
    // Text that is no number gives 0 and not the constructed default of 1, so a malformed
    // attribute can be told from an object that was never parsed.
    EXPECT_EQ(parsed<SetTeacherIq>(signaling("<set-teacher teacher='abc'/>")).teacher(), 0);
    // 4294967296 is 2 to the power 32, which does not fit a 32-bit int, and the result is 0.
    EXPECT_EQ(parsed<AirplayRotateIq>(signaling("<airplay-rotate angle='4294967296'/>")).angle(), 0);
    EXPECT_EQ(SetTeacherIq().teacher(), 1);
    EXPECT_EQ(SetConnectionStatusIq().connectionStatus(), 1);
    EXPECT_EQ(ConnectionRefusedIq().reason(), -1);
    EXPECT_EQ(SetScreenSizeIq().width(), -1);

    SetConnectionStatusIq status;
    status.setId(QStringLiteral("s1"));
    status.setTarget(QStringLiteral("uid-4"));
    status.setSource(QStringLiteral("uid-2"));
    QString logged;
    // The temporary QDebug ends with this statement, so the text is complete before the checks
    // below read it.
    QDebug(&logged) << status;
    // The type was not set in this test, so "type:set" also shows what a new object of this kind
    // starts with.
    EXPECT_TRUE(logged.startsWith("Set Connection Status IQ: \ntype:set\nid:s1\n")) << logged.toStdString();
    // Looks for a block anywhere in the text, leaving open what is printed between the id and
    // these lines. The source comes before the target although it was set after it, and the status
    // line shows the constructed default.
    EXPECT_TRUE(logged.contains("sourceUUID:uid-2\ntarget:uid-4\nconnection-status:1\n")) << logged.toStdString();
    status.setType(QXmppIq::Result);
    EXPECT_EQ(status.typeToString(), "result");
}

// Follows items from the XML to typed objects and back, and checks that none outlive the stanza
// that made them.
TEST_F(IqKindsTest, MediaReadersMakeItemsTheIqOwns)
{
    // Taken before anything is parsed and compared again after the block, so items that other code
    // may hold do not disturb the check.
    const int before = nuvel::media::Media::liveCount();
    {
        auto list = parsed<MediaListIq>(media(
            "<mediaList><skipped/><media id='1' type='1'/><other id='2' type='9'/><media id='3' type='8'/></mediaList>"));
        const QList<nuvel::media::MediaPtr> items = list.mediaList();
        // Four children give three items: "skipped" stands before the first media element and is
        // passed over, while "other" follows one and is read like the rest.
        ASSERT_EQ(items.size(), 3);
        EXPECT_TRUE(qobject_cast<nuvel::media::VideoFile*>(items[0].data()));
        // The number is kept as read even for the element that was not named media.
        EXPECT_EQ(items[1]->type(), 9);
        EXPECT_TRUE(qobject_cast<nuvel::media::WebMedia*>(items[2].data()));
        EXPECT_EQ(items[2]->type(), 8);
        const QDomElement action = parse(xmlOf(list)).firstChildElement().firstChildElement();
        // All three are written under the tag media, the one read from "other" included, and in
        // the order in which they were read.
        EXPECT_EQ(action.elementsByTagName("media").count(), 3);
        EXPECT_EQ(action.firstChildElement().attribute("id"), "1");
        EXPECT_EQ(action.lastChildElement().attribute("id"), "3");
    }
    // The stanza and the copied list both went out of scope at the brace above, and the count must
    // be back where it was. Anything that kept an item alive would show here.
    EXPECT_EQ(nuvel::media::Media::liveCount(), before);

    const auto mute = parsed<MuteMediaIq>(media("<muteMedia mediaId='1' mute='TRUE'/>"));
    EXPECT_FALSE(mute.mute());
    EXPECT_EQ(parsed<MediaErrorIq>(media("<mediaError mediaId='1' errorCode='abc'/>")).errorCode(), 0);
    // The kind test takes an addMedia without an item, so code that handles this kind must expect
    // a null media().
    EXPECT_TRUE(parsed<AddMediaIq>(media("<addMedia/>")).media().isNull());
    // Without a single media element reading never starts, so the strangers are not taken as
    // items.
    EXPECT_TRUE(parsed<MediaListIq>(media("<mediaList><x/><y/></mediaList>")).mediaList().isEmpty());

    // A list from a peer is cut at its bound.
    QString many;
    // Five more than the bound, so the list is certain to be cut. The surplus is dropped and the
    // stanza is still read.
    for (int i = 0; i < MediaListIq::kMaxItems + 5; ++i)
        many += QStringLiteral("<media id='%1'/>").arg(i);
    const auto longList = parsed<MediaListIq>(media("<mediaList>" + many + "</mediaList>"));
    EXPECT_EQ(longList.mediaList().size(), MediaListIq::kMaxItems);

    // An empty id is not written, so the kind test would refuse the stanza.
    EXPECT_FALSE(PlayMediaIq::isPlayMediaIq(parse(xmlOf(PlayMediaIq()))));
}

TEST_F(IqKindsTest, CommandsReadTheirOddCases)
{
    // The reader is looser than the kind test: 'yes' counts as immediate, though the test does not
    // treat it as 'true' and asks for when. Once immediate, the when of 5 is not taken over and
    // stays 0.
    const auto yes = parsed<UpdateIq>(commands("<update immediate='yes' when='5'/>"));
    EXPECT_TRUE(yes.immediate());
    EXPECT_EQ(yes.when(), 0);
    // Even an empty value reads as immediate. The reader and the kind test must therefore not be
    // assumed to agree on a value other than 'true' or 'false'.
    const auto empty = parsed<RebootIq>(commands("<reboot immediate=''/>"));
    EXPECT_TRUE(empty.immediate());
    // The timeout is unsigned, so '-1' cannot be converted and gives 0 instead of wrapping round
    // to a huge value.
    EXPECT_EQ(parsed<AddDeviceRequestIq>(commands("<add-device-request code='c' timeout='-1'/>")).timeout(), 0u);

    RebootIq result;
    result.setType(QXmppIq::Result);
    // An answer of type result carries the bare element: neither immediate nor when is written.
    const QDomElement reboot = parse(xmlOf(result)).firstChildElement().firstChildElement();
    EXPECT_EQ(reboot.tagName(), "reboot");
    EXPECT_EQ(reboot.attributes().count(), 0);

    // A positive set-device-info answer is empty; with a device name it carries the element.
    SetDeviceInfoRequestIq answer;
    // The steps go from iq to commands to set-device-info to a possible device-info. QDom returns
    // a null element for a step that is not there, so the chain is harmless when it ends early.
    EXPECT_TRUE(parse(xmlOf(answer)).firstChildElement().firstChildElement().firstChildElement().isNull());
    DeviceInfoElement named;
    named.setDeviceName(QStringLiteral("Room"));
    answer.setDeviceInfo(named);
    const QDomElement carried = parse(xmlOf(answer)).firstChildElement().firstChildElement().firstChildElement();
    EXPECT_EQ(carried.tagName(), "device-info");
    EXPECT_EQ(carried.firstChildElement("device").attribute("name"), "Room");

    // Empty texts leave the answer's fields and sections as they were.
    GetDeviceInfoRequestIq info;
    info.setProxyUser(QString());
    info.setDeviceName(QString());
    EXPECT_FALSE(info.deviceInfo().hasSection(DeviceInfoElement::Proxy));
    EXPECT_FALSE(info.deviceInfo().hasSection(DeviceInfoElement::Device));
    // A number has no empty form, so even port 0 counts as set and creates the section that the
    // empty user name did not.
    info.setProxyPort(0);
    EXPECT_TRUE(info.deviceInfo().hasSection(DeviceInfoElement::Proxy));
}

// Writes the element alone, without a surrounding stanza, so the table below can compare just the
// sections.
QString deviceInfoXml(const DeviceInfoElement& info)
{
    QString out;
    QXmlStreamWriter writer(&out);
    info.toXml(&writer);
    return out;
}

// The reader is handed the action element and finds device-info inside it, hence the two wrappers.
// It starts from a new object, so whatever the result holds beyond the defaults came from the
// given XML.
DeviceInfoElement readDeviceInfo(const QString& inner)
{
    DeviceInfoElement info;
    info.parse(parse("<set-device-info><device-info>" + inner + "</device-info></set-device-info>"));
    return info;
}

TEST_F(IqKindsTest, DeviceInfoSectionsAndProxyForms)
{
    struct Case
    {
        const char* what;
        // A function and not a ready object, so a row can either call setters or go through the
        // reader, and the two paths share one comparison.
        std::function<DeviceInfoElement()> make;
        // Compared by xmlDifference(), where an empty answer means that the two texts match.
        QString expected;
    };
    const Case cases[] = {
        {"nothing set", [] { return DeviceInfoElement(); }, "<device-info/>"},
        {"only the name",
         [] {
             DeviceInfoElement info;
             info.setDeviceName(QStringLiteral("Room"));
             return info;
         },
         "<device-info><device name='Room'/></device-info>"},
        {"two wifi children: the second wins",
         [] { return readDeviceInfo("<net-interfaces><wifi name='a'/><wifi name='b'/></net-interfaces>"); },
         "<device-info><net-interfaces><wifi name='b'/></net-interfaces></device-info>"},
        {"only unknown interfaces", [] { return readDeviceInfo("<net-interfaces><lte name='x'/></net-interfaces>"); },
         "<device-info><net-interfaces/></device-info>"},
        {"no proxy writes its type alone",
         [] {
             // Host and port are set before the type, yet neither is written: the type decides at
             // writing time which attributes go out. 'SYSTEM' writes user and password only, and
             // any other text, 'system' included, is written with host and port.
             DeviceInfoElement info;
             info.setProxyHost(QStringLiteral("h"));
             info.setProxyPort(8080);
             info.setProxyType(QStringLiteral("NO_PROXY"));
             return info;
         },
         "<device-info><proxy type='NO_PROXY'/></device-info>"},
        {"system proxy: user and password",
         [] { return readDeviceInfo("<proxy type='SYSTEM' host='h' port='1' user='u' password='p'/>"); },
         "<device-info><proxy type='SYSTEM' user='u' password='p'/></device-info>"},
        {"lower-case system is manual",
         [] { return readDeviceInfo("<proxy type='system' host='h' user='u'/>"); },
         "<device-info><proxy type='system' host='h' port='0' user='u'/></device-info>"},
        {"camera device is read, not written",
         [] { return readDeviceInfo("<media-devices><camera id='c'/><audio id='a' selected='true'/></media-devices>"); },
         "<device-info><media-devices><audio id='a' selected='true'/></media-devices></device-info>"},
        {"lock without code",
         [] {
             // The code was never set, so its attribute is left out and not written empty.
             DeviceInfoElement info;
             info.setLockSettings(true);
             return info;
         },
         "<device-info><lock-settings enabled='true'/></device-info>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xmlDifference(c.expected, deviceInfoXml(c.make())), "") << c.what;

    const DeviceInfoElement devices = readDeviceInfo("<media-devices><camera id='c'/></media-devices>");
    ASSERT_EQ(devices.mediaDevices().size(), 1);
    // The camera stays in the list with neither flag set, which goes with its absence from the
    // written XML in the row above.
    EXPECT_FALSE(devices.mediaDevices().first()->audio || devices.mediaDevices().first()->video);
    // The getter has a default, but it does not count as content: the "nothing set" row writes an
    // empty element.
    EXPECT_EQ(DeviceInfoElement().backgroundImageUrl(), "default");
}

// An error answer puts its details inside the stanza's error element, after the standard
// condition, and not beside it as a request does.
TEST_F(IqKindsTest, ErrorAnswersNestTheFamilyInTheStanzaError)
{
    const QDomElement update = parse(xmlOf(UpdateIqError()));
    EXPECT_EQ(update.attribute("type"), "error");
    // elementsByTagName() searches the whole tree, so this also rules out a second error element
    // nested deeper down.
    EXPECT_EQ(update.elementsByTagName("error").count(), 1);
    const QDomElement error = update.firstChildElement("error");
    EXPECT_EQ(error.attribute("code"), "400");
    EXPECT_EQ(error.attribute("type"), "wait");
    // The order matters: the condition comes first, and the element of the commands family is its
    // next sibling.
    EXPECT_EQ(error.firstChildElement().tagName(), "unexpected-request");
    EXPECT_EQ(error.firstChildElement().nextSiblingElement().namespaceURI(), FamilyNamespaces::commands());

    SetDeviceInfoIqError refused;
    // Set in the reverse of the order expected below, to show that the writer follows an order of
    // its own and not that of the calls.
    refused.setNetInterfacesError(true);
    refused.setProxyError(true);
    refused.setPinError(true);
    refused.setPinErrorReason(QStringLiteral("locked"));
    const QDomElement info = parse(xmlOf(refused)).firstChildElement("error").firstChildElement("commands")
                                 .firstChildElement("set-device-info").firstChildElement("device-info");
    QStringList order;
    // attribute() gives an empty text when there is no reason, so an error without one appears as
    // "proxy=". A missing and an empty reason look the same here.
    for (QDomElement e = info.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        order << e.tagName() + "=" + e.attribute("reason");
    EXPECT_EQ(order, (QStringList{"pin=locked", "proxy=", "net-interfaces="}));
}

} // namespace
