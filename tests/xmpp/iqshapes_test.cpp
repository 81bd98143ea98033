// One row per distinct shape of each IQ family: what our writers produce is
// read by Python's ElementTree, and what slixmpp writes is read by our
// readers, which must write it back unchanged.
#include "media/media.h"
#include "xmpp/briscaiqs.h"
#include "xmpp/iqnamespaces.h"
#include "xmpp/mediaiqs.h"
#include "xmpp/mediasignalingutils.h"
#include "xmpp/signalingiqs.h"
#include "xmpptesting.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QXmlStreamWriter>

#include <functional>
#include <memory>
#include <vector>

using namespace xmpp::iq;
using nuvel::media::Media;
using xmpp_testing::parse;
using xmpp_testing::xmlOf;

namespace {

// 2026-12-17T12:00:00.123Z: beyond 32 bits.
const QString kNow = QStringLiteral("1797508800123");

// Compact JSON, so a failing row shows both trees.
std::string text(const QJsonValue& value)
{
    // QJsonObject keeps its keys sorted, so two trees that differ just in attribute order give the
    // same text.
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).toStdString();
}

// The attributes follow ts directly and have to begin with a space, or be empty. With family
// media, attributes " from='a'" and action <x/>, the result is <media xmlns='...'
// ts='1797508800123' from='a'><x/></media>. One arg() call fills all places in a single pass, so a
// percent sign and digit inside an action are not taken for a placeholder.
QString payload(const char* family, const QString& ns, const QString& attributes, const QString& action)
{
    return QStringLiteral("<%1 xmlns='%2' ts='%3'%4>%5</%1>")
        .arg(QLatin1String(family), ns, kNow, attributes, action);
}

// The two addresses here are the values address() sets on our IQ; both places must be changed
// together.
QString media(const QString& action)
{
    return payload("media", FamilyNamespaces::media(), QStringLiteral(" from='uid-1' to='admin-rx'"), action);
}

// Device management rows have no family addresses, so ts stands alone.
QString commands(const QString& action)
{
    return payload("commands", FamilyNamespaces::commands(), QString(), action);
}

// The source differs from the sender, so a reader or writer that mixes up the two is caught.
// signalingAddress() sets the same three values.
QString signaling(const QString& action)
{
    return payload("marquel-signaling", FamilyNamespaces::marquelSignaling(),
                   QStringLiteral(" from='uid-1' to='admin-rx' source='uid-2'"), action);
}

// A row: the payload on the wire, our IQ carrying the same values, and our
// reader's view of a stanza (parsed and written again; empty when the kind
// test refuses it or the kind is never received).
struct Row
{
    // Shown in failure messages. The test also looks for the acknowledgement row by this text, so
    // renaming that row means changing the test with it.
    const char* name;
    QString payload;
    std::function<QString()> ours;
    // Two kinds of nothing are kept apart: no function at all means that the kind is not read
    // back, and an empty returned string means that the kind test refused the stanza.
    std::function<QString(const QDomElement&)> reread;
};

void signalingAddress(MarquelSignalingIq& iq)
{
    iq.setFamilyFrom(QStringLiteral("uid-1"));
    iq.setFamilyTo(QStringLiteral("admin-rx"));
    iq.setSource(QStringLiteral("uid-2"));
}

// Used twice: as part of the expected payload and, through parsedDeviceInfo(), as the source of
// our IQ. An edit here changes both sides of the comparison together. The wired entry has fewer
// attributes than the wifi one, so those missing have to stay missing when written.
const QString kDeviceInfo = QStringLiteral(
    "<device-info>"
    "<device name='Room 4'/>"
    "<net-interfaces>"
    "<wifi name='wlan0' address='10.0.0.5' mac='aa:bb' netmask='255.255.255.0' gateway='10.0.0.1'"
    " password='pw' channel='6' band='2.4' dns1='10.0.0.1' dns2='9.9.9.9'/>"
    "<wired name='eth0' address='10.0.1.5' dynamic='true'/>"
    "</net-interfaces>"
    "<cloud-connections enabled='true'/><file-sharing enabled='false'/><share-internet enabled='true'/>"
    "<pin enabled='true'/><airplay enabled='false'/><lock-settings enabled='true' code='1234'/>"
    "<background-image url='https://img.invalid/b.png'/>"
    "<proxy type='HTTP' host='proxy.invalid' port='3128' user='u' password='p'/>"
    "<media-devices><audio type='input' id='a1' name='Mic' selected='true'/>"
    "<video type='input' id='v1' name='Cam' selected='false'/></media-devices>"
    "</device-info>");

DeviceInfoElement parsedDeviceInfo()
{
    DeviceInfoElement info;
    // parse() is given the element around device-info, the same nesting as in the payload. Our IQ
    // in the nested device-info row thus gets its values from the reader, not from setters.
    info.parse(parse(QStringLiteral("<set-device-info>") + kDeviceInfo + QStringLiteral("</set-device-info>")));
    return info;
}

template <class Iq>
void stamp(Iq& iq)
{
    // kNow is the ts that payload() writes, so both sides agree to the millisecond; a fresh time
    // would not match the table.
    iq.setTs(QDateTime::fromMSecsSinceEpoch(kNow.toLongLong(), Qt::UTC));
}

template <class Iq>
void address(Iq& iq)
{
    iq.setFamilyFrom(QStringLiteral("uid-1"));
    iq.setFamilyTo(QStringLiteral("admin-rx"));
}

// A received kind: its test must take the stanza before it is read.
template <class Iq>
Row received(const char* name, const QString& wire, bool (*test)(const QDomElement&),
             const std::function<void(Iq&)>& fill, const std::function<Iq()>& make = [] { return Iq(); })
{
    // Both lambdas capture by copy, because they are called after received() has returned and its
    // arguments are gone.
    return {name, wire,
            [=] {
                // make matters to a kind that takes its values in the constructor; for the others
                // a default-made IQ is filled in afterwards.
                Iq iq = make();
                stamp(iq);
                fill(iq);
                return xmlOf(iq);
            },
            [=](const QDomElement& stanza) {
                if (!test(stanza))
                    return QString();
                // stamp() is not called on this one, so the ts that is written again has to come
                // out of the parsed stanza.
                Iq iq = make();
                iq.parse(stanza);
                return xmlOf(iq);
            }};
}

// A kind the receiver only sends.
template <class Iq>
Row sent(const char* name, const QString& wire, const std::function<void(Iq&)>& fill)
{
    // The last member stays an empty function, so the test skips the reading for this row.
    return {name, wire,
            [=] {
                Iq iq;
                stamp(iq);
                fill(iq);
                return xmlOf(iq);
            },
            {}};
}

// The payloads take their namespaces from FamilyNamespaces as the table is built, so this must be
// called after configure(), which SetUpTestSuite() sees to. In a row, values that the fill
// function does not set are as telling as those it does: the payload shows which defaults are
// written and which are left out.
std::vector<Row> rows()
{
    std::vector<Row> all;

    // ---- media
    all.push_back(received<PlayMediaIq>("media: item id", media("<playMedia mediaId='m-7'/>"), &PlayMediaIq::isPlayMediaIq,
                                        [](PlayMediaIq& iq) {
                                            address(iq);
                                            iq.setMediaId(QStringLiteral("m-7"));
                                        }));
    all.push_back(received<MuteMediaIq>("media: flag", media("<muteMedia mediaId='m-7' mute='true'/>"),
                                        &MuteMediaIq::isMuteMediaIq, [](MuteMediaIq& iq) {
                                            address(iq);
                                            iq.setMediaId(QStringLiteral("m-7"));
                                            iq.setMute(true);
                                        }));
    all.push_back(received<MediaErrorIq>("media: number", media("<mediaError mediaId='m-7' errorCode='-3'/>"),
                                         &MediaErrorIq::isMediaErrorIq, [](MediaErrorIq& iq) {
                                             address(iq);
                                             iq.setMediaId(QStringLiteral("m-7"));
                                             // A negative code shows that the number is written
                                             // and read with its sign.
                                             iq.setErrorCode(-3);
                                         }));
    // Nested items of the three classes; a web video goes out as a web link.
    all.push_back(received<MediaListIq>(
        "media: nested items",
        media("<mediaList>"
              "<media id='v1' type='1' status='3' name='clip.mp4' owner='Ann' ownerId='uid-1' sequence='12'"
              " fileSize='3000000000' muted='true'/>"
              "<media id='w1' type='3' status='1' errorCode='5' name='Site' url='https://example.invalid/a?b=c&amp;d'/>"
              "<media id='f1' type='6' status='2' name='r&#xe9;sum&#xe9;.pdf' fileSize='0'/>"
              "</mediaList>"),
        &MediaListIq::isMediaListIq, [](MediaListIq& iq) {
            address(iq);
            // 3000000000 is above 2147483647, the largest signed 32-bit value; narrowed to that
            // type it would come out as -1294967296.
            auto* video = new nuvel::media::VideoFile(QStringLiteral("clip.mp4"), 3000000000u, QStringLiteral("Ann"),
                                                       QStringLiteral("uid-1"), true, Media::StatusReady);
            video->setId(QStringLiteral("v1"));
            video->setSequence(QStringLiteral("12"));
            auto* web = new nuvel::media::WebMedia(QStringLiteral("Site"),
                                                   QStringLiteral("https://example.invalid/a?b=c&d"), QString(),
                                                   QString(), Media::StatusError);
            web->setId(QStringLiteral("w1"));
            // The payload has type='3' for this item, the same number as for the plain WebMedia in
            // the next row, so the writer has to replace the web video type.
            web->setType(Media::TypeWebVideo);
            // Expected as errorCode='5'. The other two items have no error set, and their elements
            // have no such attribute.
            web->setError(Media::CannotBeOpened);
            // A file size of 0 is still written, as fileSize='0', while the web item has no
            // fileSize at all. The accented name is compared with character references on the
            // wire, which an XML parser reads as the same letters.
            auto* file = new nuvel::media::FileMedia(QStringLiteral("r\u00e9sum\u00e9.pdf"), 0, QString(), QString(),
                                                     Media::TypePDF, Media::StatusUploading);
            file->setId(QStringLiteral("f1"));
            for (Media* item : {static_cast<Media*>(video), static_cast<Media*>(web), static_cast<Media*>(file)})
                iq.addMedia(item);
        }));
    all.push_back(received<AddMediaIq>("media: one nested item",
                                       media("<addMedia><media id='w2' type='3' status='3' url='https://x.invalid/'/>"
                                             "</addMedia>"),
                                       &AddMediaIq::isAddMediaIq, [](AddMediaIq& iq) {
                                           address(iq);
                                           // No type is set, so type='3' is what a WebMedia gives
                                           // by itself. The empty name, owner and owner id are not
                                           // written as attributes.
                                           auto* web = new nuvel::media::WebMedia(
                                               QString(), QStringLiteral("https://x.invalid/"), QString(), QString(),
                                               Media::StatusReady);
                                           web->setId(QStringLiteral("w2"));
                                           iq.setMedia(web);
                                       }));
    // An acknowledgement carries only ts, so it fails the family test.
    all.push_back(received<MuteMediaIq>("media: acknowledgement", media("<muteMedia mute='false'/>").replace(
                                                                      QStringLiteral(" from='uid-1' to='admin-rx'"), ""),
                                        &MuteMediaIq::isMuteMediaIq, [](MuteMediaIq&) {}));

    // ---- device management
    all.push_back(received<AddDeviceRequestIq>("commands: text and unsigned number",
                                               commands("<add-device-request code='K7P-2Q' timeout='4294967295'/>"),
                                               &AddDeviceRequestIq::isAddDeviceRequestIq, [](AddDeviceRequestIq& iq) {
                                                   iq.setCode(QStringLiteral("K7P-2Q"));
                                                   // 4294967295 is the largest unsigned 32-bit value
                                                   // and would turn into -1 in a signed one.
                                                   iq.setTimeout(4294967295u);
                                               }));
    // The immediate flag is not set, yet it is expected on the wire as false. The instant needs 64
    // bits: 1797508800123 is far above 4294967295.
    all.push_back(received<UpdateIq>("commands: flag and 64-bit instant",
                                     commands("<update immediate='false' when='" + kNow + "'/>"),
                                     &UpdateIq::isUpdateIq, [](UpdateIq& iq) { iq.setWhen(kNow.toLongLong()); }));
    all.push_back(received<RebootIq>("commands: immediate", commands("<reboot immediate='true'/>"), &RebootIq::isRebootIq,
                                     [](RebootIq& iq) { iq.setImmediate(true); }));
    all.push_back(received<SetDeviceInfoRequestIq>(
        "commands: nested device-info",
        commands("<set-device-info>" + kDeviceInfo + "</set-device-info>"),
        &SetDeviceInfoRequestIq::isSetDeviceInfoRequestIq, [](SetDeviceInfoRequestIq& iq) {
            iq.setDeviceInfo(parsedDeviceInfo());
        }));
    all.push_back(received<GetDeviceInfoRequestIq>(
        "commands: answer with a PAC proxy",
        commands("<get-device-info><device-info><device name='Room 4'/>"
                 "<proxy type='PAC' pac-url='https://pac.invalid/p.pac' user='u'/></device-info></get-device-info>"),
        &GetDeviceInfoRequestIq::isGetDeviceInfoRequestIq, [](GetDeviceInfoRequestIq& iq) {
            iq.setDeviceName(QStringLiteral("Room 4"));
            iq.setProxyType(QStringLiteral("PAC"));
            // Set so that the row can show it is held back: with the PAC type the payload has
            // pac-url and no host attribute.
            iq.setProxyHost(QStringLiteral("not.written.invalid"));
            iq.setPacUrl(QStringLiteral("https://pac.invalid/p.pac"));
            iq.setProxyUser(QStringLiteral("u"));
            iq.setProxyPassword(QString());
        }));
    all.push_back(sent<AddDeviceRequestIqResult>("commands: result with texts",
                                                 commands("<add-device-request name='Room 4' receiver-platform='linux'/>"),
                                                 [](AddDeviceRequestIqResult& iq) {
                                                     iq.setName(QStringLiteral("Room 4"));
                                                     iq.setReceiverPlatform(QStringLiteral("linux"));
                                                 }));
    // The payload is an error element with the family element inside it. Only ts is set on our
    // side: code 400, type wait and the condition have to come from UpdateIqError itself.
    all.push_back({"commands: update refused",
                   "<error code='400' type='wait'><unexpected-request/>" + commands("<update/>") + "</error>",
                   [] {
                       UpdateIqError iq;
                       iq.setTs(QDateTime::fromMSecsSinceEpoch(kNow.toLongLong(), Qt::UTC));
                       return xmlOf(iq);
                   },
                   {}});
    // The same layout with other constants: a refused reboot is code 501, type cancel.
    all.push_back({"commands: reboot refused",
                   "<error code='501' type='cancel'><feature-not-implemented/>" + commands("<reboot/>") + "</error>",
                   [] {
                       RebootIqError iq;
                       iq.setTs(QDateTime::fromMSecsSinceEpoch(kNow.toLongLong(), Qt::UTC));
                       return xmlOf(iq);
                   },
                   {}});
    // Here the family element also says what failed: proxy with its reason, and net-interfaces
    // without one. The rest of device-info, about which nothing was set, has no element.
    all.push_back({"commands: device-info refused",
                   "<error code='409' type='cancel'><conflict/>"
                       + commands("<set-device-info><device-info><proxy reason='unreachable'/><net-interfaces/>"
                                  "</device-info></set-device-info>")
                       + "</error>",
                   [] {
                       SetDeviceInfoIqError iq;
                       iq.setTs(QDateTime::fromMSecsSinceEpoch(kNow.toLongLong(), Qt::UTC));
                       iq.setNetInterfacesError(true);
                       iq.setProxyError(true);
                       iq.setProxyErrorReason(QStringLiteral("unreachable"));
                       return xmlOf(iq);
                   },
                   {}});

    // ---- client-receiver signalling
    all.push_back(received<CallUpIq>("signalling: text", signaling("<call-up call-id='c-1'/>"), &CallUpIq::isCallUpIq,
                                     [](CallUpIq& iq) {
                                         signalingAddress(iq);
                                         iq.setCallId(QStringLiteral("c-1"));
                                     }));
    all.push_back(received<SetTeacherIq>("signalling: text and number", signaling("<set-teacher target='uid-3' teacher='3'/>"),
                                         &SetTeacherIq::isSetTeacherIq, [](SetTeacherIq& iq) {
                                             signalingAddress(iq);
                                             iq.setTarget(QStringLiteral("uid-3"));
                                             iq.setTeacher(3);
                                         }));
    all.push_back(received<MuteMicIq>("signalling: flag", signaling("<mute-mic value='true'/>"), &MuteMicIq::isMuteMicIq,
                                      [](MuteMicIq& iq) {
                                          signalingAddress(iq);
                                          iq.setValue(true);
                                      }));
    all.push_back(received<DisconnectFromMeetingIq>("signalling: empty action", signaling("<disconnect-from-meeting/>"),
                                                    &DisconnectFromMeetingIq::isDisconnectFromMeetingIq,
                                                    [](DisconnectFromMeetingIq& iq) { signalingAddress(iq); }));
    // Inside CDATA the characters <, & and > stand for themselves, so setContent() below gets them
    // unescaped. An XML parser still turns \r\n into \n there. The line index is not set and goes
    // out as -1, while the unset sdp-m-id is left out.
    all.push_back(received<WebrtcNegotiationIq>(
        "signalling: CDATA",
        signaling("<webrtc-negotiation type='offer' call-id='c-1' sdp-m-line-index='-1'><![CDATA[v=0\r\n"
                  "o=- 1 2 IN IP4 127.0.0.1\r\na=x:<&>\r\n]]></webrtc-negotiation>"),
        &WebrtcNegotiationIq::isWebrtcNegotiationIq, [](WebrtcNegotiationIq& iq) {
            signalingAddress(iq);
            iq.setNegotiationType(QStringLiteral("offer"));
            iq.setCallId(QStringLiteral("c-1"));
            iq.setContent(QStringLiteral("v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\na=x:<&>\r\n"));
        }));
    // Index 0 is a value in its own right and must not be confused with the unset -1. The sdp-m-id
    // also holds 0 here, but as text, so it is left out when empty and not when it is 0.
    all.push_back(received<WebrtcNegotiationIq>(
        "signalling: candidate",
        signaling("<webrtc-negotiation type='candidate' call-id='c-1' sdp-m-id='0' sdp-m-line-index='0'>"
                  "<![CDATA[candidate:1 1 UDP 2122 127.0.0.1 5000 typ host]]></webrtc-negotiation>"),
        &WebrtcNegotiationIq::isWebrtcNegotiationIq, [](WebrtcNegotiationIq& iq) {
            signalingAddress(iq);
            iq.setNegotiationType(QStringLiteral("candidate"));
            iq.setCallId(QStringLiteral("c-1"));
            iq.setSdpMId(QStringLiteral("0"));
            iq.setSdpMLineIndex(0);
            iq.setContent(QStringLiteral("candidate:1 1 UDP 2122 127.0.0.1 5000 typ host"));
        }));
    // The fill function sets neither mute flag: the payload expects muted-screen='false' and
    // muted-mic='true', so an untouched IQ reports the microphone as muted.
    all.push_back(received<ConnectToMeetingIq>(
        "signalling: attributes and a child",
        signaling("<connect-to-meeting client-jid='c@localhost/x' marquel-version='5.1' branding='acme' name='Ann'"
                  " device-type='phone' device-os='android' screen-label='s1' camera-label='c1' audio-label='a1'"
                  " meeting-id='m-1' pin='4321' rotate='90' width='1080' height='2400' muted-screen='false'"
                  " muted-mic='true' touchback-control='true' teacher='2' connection-status='1'>"
                  "<teacher-credentials token='t0k3n'/></connect-to-meeting>"),
        &ConnectToMeetingIq::isConnectToMeetingIq, [](ConnectToMeetingIq& iq) {
            signalingAddress(iq);
            iq.setClientJid(QStringLiteral("c@localhost/x"));
            iq.setMarquelVersion(QStringLiteral("5.1"));
            iq.setBranding(QStringLiteral("acme"));
            iq.setName(QStringLiteral("Ann"));
            iq.setDeviceType(QStringLiteral("phone"));
            iq.setDeviceOs(QStringLiteral("android"));
            iq.setScreenLabel(QStringLiteral("s1"));
            iq.setCameraLabel(QStringLiteral("c1"));
            iq.setAudioLabel(QStringLiteral("a1"));
            iq.setMeetingId(QStringLiteral("m-1"));
            iq.setPin(QStringLiteral("4321"));
            iq.setRotate(90);
            iq.setWidth(1080);
            iq.setHeight(2400);
            iq.setTouchbackControl(true);
            iq.setTeacher(2);
            iq.setConnectionStatus(1);
            // The token does not become an attribute of connect-to-meeting but goes into a
            // teacher-credentials child.
            iq.setToken(QStringLiteral("t0k3n"));
        }));
    // Flags left unset, such as audio-allow, are expected on the wire as false and not omitted.
    all.push_back(received<ConnectedToMeetingIq>(
        "signalling: nested participants",
        signaling("<connected-to-meeting active-display-allow='true' audio-allow='false' camera-allow='true'"
                  " file-share-allow='false' active-camera='true' realtime-stats-enabled='false' whiteboard-allow='true'"
                  " login-as-teacher-allow='false' moderator-mode='true' max-users='25' mediaflux-allow='false'"
                  " meeting-unique-id='abc'><marquel-clients>"
                  "<marquel-client client-jid='a@localhost/1' uid='u1' name='A' width='800' height='600'"
                  " receiver='true' active-display='false' screen-label='s' rotate='0' muted-screen='false'"
                  " muted-mic='true' touchback-control='false' teacher='0' connection-status='2'/>"
                  "<marquel-client uid='u2' width='-1' height='-1' receiver='false' active-display='true' rotate='180'"
                  " muted-screen='true' muted-mic='false' touchback-control='true' teacher='3' connection-status='0'/>"
                  "</marquel-clients></connected-to-meeting>"),
        &ConnectedToMeetingIq::isConnectedToMeetingIq, [](ConnectedToMeetingIq& iq) {
            signalingAddress(iq);
            iq.setActiveDisplayAllow(true);
            iq.setCameraAllow(true);
            iq.setActiveCamera(true);
            iq.setWhiteboardAllow(true);
            iq.setModeratorMode(true);
            iq.setMaxUsers(25);
            iq.setMeetingUniqueId(QStringLiteral("abc"));
            // The two participants complement each other: each number and flag they write is at
            // its default in one and set in the other. For instance, width is 800 here and -1 in
            // the second, and muted-mic is true here by default and set to false there.
            MarquelClient first;
            first.setClientJid(QStringLiteral("a@localhost/1"));
            first.setUid(QStringLiteral("u1"));
            first.setName(QStringLiteral("A"));
            first.setWidth(800);
            first.setHeight(600);
            first.setReceiver(true);
            first.setScreenLabel(QStringLiteral("s"));
            first.setConnectionStatus(2);
            iq.addMarquelClient(first);
            MarquelClient second;
            second.setUid(QStringLiteral("u2"));
            second.setActiveDisplay(true);
            second.setRotate(180);
            second.setMutedScreen(true);
            second.setMutedMic(false);
            second.setTouchbackControl(true);
            second.setTeacher(3);
            iq.addMarquelClient(second);
        }));
    // The same participant record as above, but its attributes sit on the action element itself,
    // with no child.
    all.push_back(received<ClientInfoIq>(
        "signalling: record on the action element",
        signaling("<client-info client-jid='b@localhost/2' uid='u2' name='B' width='0' height='0' device-type='tv'"
                  " device-os='linux' receiver='false' active-display='false' rotate='0' muted-screen='false'"
                  " muted-mic='true' touchback-control='false' teacher='0' connection-status='0'/>"),
        &ClientInfoIq::isClientInfoIq, [](ClientInfoIq& iq) {
            signalingAddress(iq);
            MarquelClient client;
            client.setClientJid(QStringLiteral("b@localhost/2"));
            client.setUid(QStringLiteral("u2"));
            client.setName(QStringLiteral("B"));
            // Set explicitly because an untouched width is -1, as the second participant above
            // shows.
            client.setWidth(0);
            client.setHeight(0);
            client.setDeviceType(QStringLiteral("tv"));
            client.setDeviceOs(QStringLiteral("linux"));
            iq.setMarquelClient(client);
        }));
    all.push_back(received<PresentationIq>(
        "signalling: camel-case attribute",
        signaling("<presentation message='invite' presentationId='p-9' quality='high' share-audio='true'/>"),
        &PresentationIq::isPresentationIq, [](PresentationIq&) {},
        [] {
            // The values go in through the constructor, so this row passes its own make and an
            // empty fill. The addresses are therefore set here too.
            PresentationIq iq(QStringLiteral("invite"), QStringLiteral("p-9"), QStringLiteral("high"), true);
            signalingAddress(iq);
            return iq;
        }));
    // Two flags are set. The other flags must still be written as false and max-users as -1, none
    // of them left out.
    all.push_back(sent<ResultCapabilitiesIq>(
        "signalling: answer with every flag",
        signaling("<result-capabilities active-display-allow='true' audio-allow='false' camera-allow='false'"
                  " file-share-allow='false' realtime-stats-enabled='false' whiteboard-allow='false'"
                  " login-as-teacher-allow='false' moderator-mode='false' lobby-mode='true' pin-enabled='false'"
                  " max-users='-1' mediaflux-allow='false'/>"),
        [](ResultCapabilitiesIq& iq) {
            signalingAddress(iq);
            iq.setActiveDisplayAllow(true);
            iq.setLobbyMode(true);
        }));
    // The messenger's answers: only ts, and the kind's non-text defaults.
    all.push_back(sent<BecomeActiveDisplayResponseIq>(
        "signalling: fresh answer",
        payload("marquel-signaling", FamilyNamespaces::marquelSignaling(), QString(),
                QStringLiteral("<become-active-display-response value='false'/>")),
        [](BecomeActiveDisplayResponseIq&) {}));
    return all;
}

// The suite needs neither a server nor a login: the two sides exchange text through a Python
// script that runs once per call.
class IqShapesTest : public ::testing::Test
{
protected:
    // Runs once, before the first test of the suite, so the namespaces are in place when rows()
    // builds its payloads.
    static void SetUpTestSuite()
    {
        // Being static, the configuration stays alive after this function returns, until the
        // program ends.
        static xmpp_testing::TestConfiguration configuration;
        FamilyNamespaces::configure(configuration.manager());
    }

    // The rows through the Python reader and writer.
    static QJsonArray python(const std::vector<Row>& table, const std::vector<QStringList>& ours)
    {
        // One object per row, holding the payload and the stanzas to compare with it. The ours
        // list is read by the table's index, so it needs an entry for each row, if need be an
        // empty one.
        QJsonArray request;
        for (size_t i = 0; i < table.size(); ++i)
            request.append(QJsonObject{{"payload", table[i].payload}, {"ours", QJsonArray::fromStringList(ours[i])}});
        QProcess process;
        process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/iq_shapes.py")});
        process.write(QJsonDocument(QJsonObject{{"rows", request}}).toJson(QJsonDocument::Compact));
        // Closing the channel after the data is written tells the script that its input is
        // complete.
        process.closeWriteChannel();
        // EXPECT and not ASSERT, as a fatal check cannot be used in a function that returns a
        // value. If the script gives no usable output, the result is an empty array and the size
        // checks in the test stop it there.
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(process.readAllStandardOutput()).object().value("rows").toArray();
    }
};

// Two trips through Python. The first checks what our writers produce against the payload and
// brings back slixmpp's stanza for each row. Our readers then parse that stanza and write it
// again, and the second trip checks the result against the same payload.
TEST_F(IqShapesTest, ElementTreeReadsWhatWeWriteAndWeReadWhatSlixmppWrites)
{
    const std::vector<Row> table = rows();
    std::vector<QStringList> ours;
    for (const Row& row : table)
        ours.push_back({row.ours()});
    const QJsonArray first = python(table, ours);
    // Fatal, because the loop below indexes the results by row.
    ASSERT_EQ(first.size(), int(table.size()));

    // Our reader over slixmpp's stanza, written again.
    std::vector<QStringList> again;
    for (size_t i = 0; i < table.size(); ++i) {
        const QJsonObject result = first[int(i)].toObject();
        EXPECT_EQ(text(result.value("ours").toArray().first()), text(result.value("expected"))) << table[i].name;
        QStringList rewritten;
        // Kinds the receiver only sends have no reader here, so just their written form is
        // checked.
        if (table[i].reread) {
            const QString slix = result.value("slix").toString();
            const QString written = table[i].reread(parse(slix));
            // An acknowledgement comes back without its addresses: no manager takes it.
            if (QString(table[i].name) == "media: acknowledgement")
                EXPECT_TRUE(written.isEmpty()) << slix.toStdString();
            else
                EXPECT_FALSE(written.isEmpty()) << table[i].name << " refused " << slix.toStdString();
            // A refused stanza adds nothing, so the second trip has no tree to compare for it.
            if (!written.isEmpty())
                rewritten << written;
        }
        // Added even when empty, to keep this list in step with the table.
        again.push_back(rewritten);
    }
    const QJsonArray second = python(table, again);
    ASSERT_EQ(second.size(), int(table.size()));
    for (size_t i = 0; i < table.size(); ++i) {
        const QJsonObject result = second[int(i)].toObject();
        for (const QJsonValue& tree : result.value("ours").toArray())
            EXPECT_EQ(text(tree), text(result.value("expected"))) << table[i].name << " read back";
    }
}

} // namespace
