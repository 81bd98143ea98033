// Each IQ family through a real Prosody server: slixmpp sends a stanza, the
// kind's manager inside a logged-in library client hands it on parsed, and
// the answer built from it reaches slixmpp, which reads it with ElementTree.
#include "media/media.h"
#include "xmpp/briscamanagers.h"
#include "xmpp/iqnamespaces.h"
#include "xmpp/mediamanagers.h"
#include "xmpp/signalingmanagers.h"
#include "xmpp/xmppclient.h"
#include "xmpptesting.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QTest>
#include <QXmppClient.h>
#include <QXmppConfiguration.h>

#include <functional>

using namespace xmpp::iq;

using xmpp_testing::waitUntil;

namespace {

// Behaviour deadlines, with room for a sanitizer build on busy cores.
constexpr int kStartMs = 60000;
constexpr int kAnswerMs = 30000;

QString env(const char* name) { return qEnvironmentVariable(name); }

// The slixmpp side, run as a child process: JSON commands go to its standard input and JSON events
// come from its standard output, one object per line. Received events are kept for the life of the
// object, so a test may ask for answers in any order.
class Peer
{
public:
    Peer()
    {
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/xmpp_iq_peer.py")});
    }
    ~Peer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    void send(const QJsonObject& command)
    {
        // The newline ends the command. Compact JSON has no line break of its own, since one
        // inside a string is written as an escape, so a payload with \r\n still travels as a
        // single line.
        m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    }

    // Returns the oldest event that match accepts, or an empty object when the time runs out. A
    // found event stays in the list, so a second call with the same condition returns it again at
    // once.
    QJsonObject waitFor(const std::function<bool(const QJsonObject&)>& match, int timeoutMs)
    {
        QJsonObject found;
        waitUntil(
            [&] {
                m_buffer += m_process.readAllStandardOutput();
                int end;
                // Takes whole lines and leaves the rest: with {"id":"a"}, a newline and {"i in the
                // buffer, one event is added and {"i waits for its remaining bytes. A line that is
                // not a JSON object becomes an empty event, which has no id.
                while ((end = m_buffer.indexOf('\n')) >= 0) {
                    m_events.append(QJsonDocument::fromJson(m_buffer.left(end)).object());
                    m_buffer.remove(0, end + 1);
                }
                for (const QJsonObject& event : m_events) {
                    if (match(event)) {
                        found = event;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }
    QJsonObject answerTo(const QString& id)
    {
        return waitFor([&](const QJsonObject& e) { return e.value("id").toString() == id; }, kAnswerMs);
    }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    // Between calls, the bytes after the last newline, waiting for the rest of their line.
    QByteArray m_buffer;
    QList<QJsonObject> m_events;
};

// An answer to a received stanza: its id, the addresses swapped.
template <class Answer>
Answer answering(const QXmppIq& received, Answer answer)
{
    // An answer is paired with its request by this id. The type stays as the passed answer has it,
    // so callers set Result on theirs, while UpdateIqError goes out as constructed.
    answer.setId(received.id());
    answer.setTo(received.from());
    answer.setFrom(received.to());
    return answer;
}

QJsonObject child(const QJsonObject& tree, int index)
{
    // A missing children list or an index past the end gives an empty object, so nested calls are
    // possible on an incomplete tree and end in a failed comparison, not a crash.
    return tree.value("children").toArray().at(index).toObject();
}

// Google Test makes a new fixture for each test, so each one gets its own peer process and an
// empty event list.
class IqRoundTripTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FamilyNamespaces::configure(configuration.manager());
        // A fatal failure in SetUp() keeps the test body from running, so a script that did not
        // start is reported here with its error output and not as a series of timeouts.
        ASSERT_FALSE(peer.waitFor([](const QJsonObject& e) { return e.value("event") == "ready"; }, kStartMs).isEmpty())
            << peer.errors().toStdString();
    }

    xmpp_testing::TestConfiguration configuration;
    Peer peer;
};

TEST_F(IqRoundTripTest, EachFamilyReachesItsManagerAndItsAnswerReachesThePeer)
{
    // A plain library client with the four managers added by hand: here the slots below do the
    // answering, whereas the other tests go through XMPPClient.
    QXmppClient client;
    // addExtension() makes the client the owner of its managers, so they are not deleted here.
    auto* mediaList = new MediaListManager();
    auto* deviceInfo = new GetDeviceInfoRequestManager();
    auto* update = new UpdateManager();
    auto* negotiation = new WebrtcNegotiationManager();
    for (QXmppClientExtension* manager : std::initializer_list<QXmppClientExtension*>{mediaList, deviceInfo, update,
                                                                                        negotiation})
        client.addExtension(manager);

    QStringList heard;
    QObject::connect(mediaList, &MediaListManager::mediaListIqReceived, [&](const MediaListIq& iq) {
        // The class name shows which media class the reader chose for an item's type: 1 gives
        // VideoFile and 8 gives WebMedia.
        for (const nuvel::media::MediaPtr& item : iq.mediaList()) {
            heard << QStringLiteral("%1:%2:%3").arg(item->metaObject()->className(), item->id()).arg(item->type());
        }
        // A new IQ without items or family addresses, which is why the peer should see an empty
        // mediaList and ts as the one attribute.
        MediaListIq ack = answering(iq, MediaListIq());
        ack.setType(QXmppIq::Result);
        client.sendPacket(ack);
    });
    QObject::connect(deviceInfo, &GetDeviceInfoRequestManager::getDeviceInfoRequestIqReceived,
                     [&](const GetDeviceInfoRequestIq& iq) {
                         heard << QStringLiteral("device-info:%1").arg(iq.type());
                         GetDeviceInfoRequestIq info = answering(iq, GetDeviceInfoRequestIq());
                         info.setType(QXmppIq::Result);
                         info.setDeviceName(QStringLiteral("Room 4"));
                         info.setProxyType(QStringLiteral("SYSTEM"));
                         info.setProxyUser(QStringLiteral("u"));
                         client.sendPacket(info);
                     });
    QObject::connect(update, &UpdateManager::updateIqReceived, [&](const UpdateIq& iq) {
        heard << QStringLiteral("update:%1:%2").arg(iq.immediate()).arg(iq.when());
        // No setType() here: the peer is expected to see an error with code 400, type wait and its
        // condition, all of which UpdateIqError brings with it.
        client.sendPacket(answering(iq, UpdateIqError()));
    });
    QObject::connect(negotiation, &WebrtcNegotiationManager::webrtcNegotiationIqReceived,
                     [&](const WebrtcNegotiationIq& iq) {
                         heard << QStringLiteral("webrtc:%1:%2:%3").arg(iq.negotiationType(), iq.content(),
                                                                       iq.source());
                         WebrtcNegotiationIq result = answering(iq, WebrtcNegotiationIq());
                         result.setType(QXmppIq::Result);
                         client.sendPacket(result);
                     });

    QXmppConfiguration login;
    login.setHost(QStringLiteral("127.0.0.1"));
    login.setPort(env("PROSODY_PORT").toInt());
    login.setDomain(env("PROSODY_DOMAIN"));
    login.setUser(QStringLiteral("receiver"));
    login.setResource(QStringLiteral("tv"));
    login.setPassword(QStringLiteral("receiver-pw"));
    // Encryption is required and certificate errors are not ignored, so the login works only when
    // the server's certificate is vouched for by PROSODY_CA.
    login.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    login.setIgnoreSslErrors(false);
    login.setCaCertificates(QSslCertificate::fromPath(env("PROSODY_CA")));
    client.connectToServer(login);
    ASSERT_TRUE(waitUntil([&] { return client.isConnected(); }, kStartMs));

    // The full address, with the resource: a server answers an IQ to the bare address itself and
    // does not hand it to the client.
    const QString receiver = QStringLiteral("receiver@%1/tv").arg(env("PROSODY_DOMAIN"));
    const QString now = QStringLiteral("1797508800123");
    peer.send({{"id", "m1"}, {"to", receiver},
               {"iq", QStringLiteral("<media xmlns='%1' ts='%2' from='uid-1' to='admin-rx'><mediaList>"
                                     "<media id='v1' type='1'/><media id='w1' type='8' url='https://w.invalid'/>"
                                     "</mediaList></media>")
                          .arg(FamilyNamespaces::media(), now)}});
    peer.send({{"id", "d1"}, {"to", receiver}, {"type", "get"},
               {"iq", QStringLiteral("<commands xmlns='%1' ts='%2'><get-device-info/></commands>")
                          .arg(FamilyNamespaces::commands(), now)}});
    peer.send({{"id", "u1"}, {"to", receiver},
               {"iq", QStringLiteral("<commands xmlns='%1' ts='%2'><update immediate='false' when='%2'/></commands>")
                          .arg(FamilyNamespaces::commands(), now)}});
    // The text has \r\n and escaped angle brackets. An XML parser turns the line end into \n and
    // the escapes into < and >, so the manager should report v=0\na=x:<y>.
    peer.send({{"id", "w1"}, {"to", receiver},
               {"iq", QStringLiteral("<marquel-signaling xmlns='%1' ts='%2' from='uid-1' to='admin-rx' source='uid-1'>"
                                     "<webrtc-negotiation type='offer' call-id='c-1'>v=0\r\na=x:&lt;y&gt;"
                                     "</webrtc-negotiation></marquel-signaling>")
                          .arg(FamilyNamespaces::marquelSignaling(), now)}});

    // Each slot records what it heard before it sends, so once these four answers are in, the
    // heard list is complete.
    const QJsonObject media = peer.answerTo("m1");
    const QJsonObject info = peer.answerTo("d1");
    const QJsonObject refused = peer.answerTo("u1");
    const QJsonObject webrtc = peer.answerTo("w1");
    // The single media IQ gives the first two entries. The 1 in device-info:1 is QXmppIq::Get, and
    // the 0 in update:0 is a false flag formatted as a number.
    EXPECT_EQ(heard, (QStringList{"nuvel::media::VideoFile:v1:1", "nuvel::media::WebMedia:w1:8", "device-info:1",
                                  "update:0:" + now, "webrtc:offer:v=0\na=x:<y>:uid-1"}))
        << peer.errors().toStdString();

    // The acknowledgement: ts alone, an empty action element.
    EXPECT_EQ(media.value("type"), "result");
    const QJsonObject mediaTree = media.value("tree").toObject();
    EXPECT_EQ(mediaTree.value("tag").toString(), "{" + FamilyNamespaces::media() + "}media");
    // Comparing the full key list also shows that from and to were not written.
    EXPECT_EQ(mediaTree.value("attrs").toObject().keys(), QStringList{"ts"});
    EXPECT_EQ(child(mediaTree, 0).value("tag").toString(), "{" + FamilyNamespaces::media() + "}mediaList");
    EXPECT_TRUE(child(mediaTree, 0).value("children").toArray().isEmpty());

    EXPECT_EQ(info.value("type"), "result");
    const QJsonObject infoElement = child(child(info.value("tree").toObject(), 0), 0);
    EXPECT_EQ(infoElement.value("tag").toString(), "{" + FamilyNamespaces::commands() + "}device-info");
    EXPECT_EQ(child(infoElement, 0).value("attrs").toObject().value("name"), "Room 4");
    // The whole attribute object is compared, so an empty host or password written along with the
    // others would fail.
    EXPECT_EQ(child(infoElement, 1).value("attrs").toObject(), (QJsonObject{{"type", "SYSTEM"}, {"user", "u"}}));

    // The refusal: the stanza error holding the condition, then the family element.
    EXPECT_EQ(refused.value("type"), "error");
    // For an error the tree starts at the error element, one level above the family element.
    const QJsonObject error = refused.value("tree").toObject();
    EXPECT_EQ(error.value("attrs").toObject(), (QJsonObject{{"code", "400"}, {"type", "wait"}}));
    // Without a namespace of its own: the stanza's.
    EXPECT_EQ(child(error, 0).value("tag").toString().section(QLatin1Char('}'), -1), "unexpected-request")
        << refused.value("xml").toString().toStdString();
    EXPECT_EQ(child(error, 1).value("tag").toString(), "{" + FamilyNamespaces::commands() + "}commands");
    EXPECT_EQ(child(child(error, 1), 0).value("tag").toString(), "{" + FamilyNamespaces::commands() + "}update");

    EXPECT_EQ(webrtc.value("type"), "result");
    const QJsonObject negotiationElement = child(webrtc.value("tree").toObject(), 0);
    // Type, call id and the other texts are absent while the line index goes out as -1, its value
    // when nobody has set it.
    EXPECT_EQ(negotiationElement.value("attrs").toObject(), (QJsonObject{{"sdp-m-line-index", "-1"}}));
    EXPECT_EQ(negotiationElement.value("text"), "");
    client.disconnectFromServer();
}

TEST_F(IqRoundTripTest, TheClientAdvertisesTheFourFamilies)
{
    QMap<QString, QString> values = xmpp_testing::defaultXmppValues();
    values[QStringLiteral("cafile")] = env("PROSODY_CA");
    // Declared before the client that is given a pointer to its manager, so it is destroyed after
    // it.
    xmpp_testing::TestConfiguration clientConfiguration(values);
    xmpp::XMPPClient client(nullptr, &clientConfiguration.manager());
    bool connected = false;
    // Connected before login() is called, so the signal cannot be missed.
    QObject::connect(&client, &xmpp::XMPPClient::connected, [&] { connected = true; });
    ASSERT_TRUE(client.login(QStringLiteral("127.0.0.1"), env("PROSODY_PORT").toInt(), QStringLiteral("receiver"),
                             env("PROSODY_DOMAIN"), QStringLiteral("tv"), QStringLiteral("receiver-pw")));
    ASSERT_TRUE(waitUntil([&] { return connected; }, kStartMs));

    const QString receiver = QStringLiteral("receiver@%1/tv").arg(env("PROSODY_DOMAIN"));
    peer.send({{"disco", receiver}});
    // The reply is told by its event name, not by an id. On a timeout the list is empty and each
    // namespace fails on its own line.
    const QJsonObject features =
        peer.waitFor([](const QJsonObject& e) { return e.value("event") == "features"; }, kAnswerMs);
    const QJsonArray list = features.value("features").toArray();
    for (const QString& ns : {FamilyNamespaces::media(), FamilyNamespaces::commands(), FamilyNamespaces::meetings(),
                              FamilyNamespaces::marquelSignaling()})
        EXPECT_TRUE(list.contains(ns)) << ns.toStdString() << " " << peer.errors().toStdString();

    client.logout();
}

// The receiver's client passes on each kind by the received IQ's type, leaves
// the media commands' answers to its user, takes device-management IQs only
// from the device-management service (refusing others' as forbidden), answers
// a request of a kind it takes only as an answer, answers no result or error,
// and frees the items the media readers made with their IQ.
TEST_F(IqRoundTripTest, TheClientPassesOnEachKindByItsType)
{
    QMap<QString, QString> values = xmpp_testing::defaultXmppValues();
    values[QStringLiteral("cafile")] = env("PROSODY_CA");
    xmpp_testing::TestConfiguration clientConfiguration(values);
    xmpp::XMPPClient client(nullptr, &clientConfiguration.manager());
    bool connected = false;
    QObject::connect(&client, &xmpp::XMPPClient::connected, [&] { connected = true; });
    QStringList heard;
    // Null at the end of the test shows that the item was deleted with its IQ; the addMedia:m-set
    // entry in heard shows that the slot that fills this did run.
    nuvel::media::MediaPtr added;
    QObject::connect(&client, &xmpp::XMPPClient::setScreenSizeIqReceived,
                     [&](const SetScreenSizeIq& iq) { heard << "screen:" + iq.id(); });
    QObject::connect(&client, &xmpp::XMPPClient::playMediaIqReceived,
                     [&](const PlayMediaIq& iq) { heard << "play:" + iq.id(); });
    QObject::connect(&client, &xmpp::XMPPClient::mediaAddedIqReceived,
                     [&](const MediaAddedIq& iq) { heard << "added:" + iq.id(); });
    QObject::connect(&client, &xmpp::XMPPClient::mediaErrorIqReceived,
                     [&](const MediaErrorIq& iq) { heard << "error:" + iq.id(); });
    QObject::connect(&client, &xmpp::XMPPClient::rebootIqReceived,
                     [&](const RebootIq& iq) { heard << "reboot:" + iq.id(); });
    QObject::connect(&client, &xmpp::XMPPClient::addMediaIqReceived, [&](const AddMediaIq& iq) {
        heard << "addMedia:" + iq.id();
        added = iq.media();
    });
    ASSERT_TRUE(client.login(QStringLiteral("127.0.0.1"), env("PROSODY_PORT").toInt(), QStringLiteral("receiver"),
                             env("PROSODY_DOMAIN"), QStringLiteral("tv"), QStringLiteral("receiver-pw")));
    ASSERT_TRUE(waitUntil([&] { return connected; }, kStartMs));

    const QString receiver = QStringLiteral("receiver@%1/tv").arg(env("PROSODY_DOMAIN"));
    const QString now = QStringLiteral("1797508800123");
    const QString screen = QStringLiteral("<marquel-signaling xmlns='%1' ts='%2' from='uid-1' to='admin-rx' source='uid-1'>"
                                          "<set-screen-size width='1' height='2'/></marquel-signaling>")
                               .arg(FamilyNamespaces::marquelSignaling(), now);
    const auto media = [&](const QString& action) {
        return QStringLiteral("<media xmlns='%1' ts='%2' from='uid-1' to='admin-rx'>%3</media>")
            .arg(FamilyNamespaces::media(), now, action);
    };
    const QString play = media(QStringLiteral("<playMedia mediaId='v1'/>"));
    struct Sent
    {
        const char* id;
        const char* type;
        QString iq;
    };
    // An id gives the kind and the stanza type. By kind: a screen size passes as get, a media
    // command as set, mediaAdded as result and mediaError as error, and each is sent once more
    // with a type that should be held back. r-set comes from a sender other than the
    // device-management service, and unread lacks its mediaId. last marks the end.
    const QList<Sent> sent{
        {"s-get", "get", screen},
        {"s-result", "result", screen},
        {"p-set", "set", play},
        {"p-result", "result", play},
        {"a-result", "result", media(QStringLiteral("<mediaAdded mediaId='v1'/>"))},
        {"a-set", "set", media(QStringLiteral("<mediaAdded mediaId='v1'/>"))},
        {"e-error", "error", media(QStringLiteral("<mediaError mediaId='v1' errorCode='3'/>"))},
        {"e-result", "result", media(QStringLiteral("<mediaError mediaId='v1' errorCode='3'/>"))},
        {"r-set", "set",
         QStringLiteral("<commands xmlns='%1' ts='%2'><reboot immediate='true'/></commands>")
             .arg(FamilyNamespaces::commands(), now)},
        {"unread", "set", media(QStringLiteral("<playMedia/>"))},
        {"m-set", "set", media(QStringLiteral("<addMedia><media id='v2' type='1'/></addMedia>"))},
        {"last", "get", screen},
    };
    for (const Sent& iq : sent)
        peer.send({{"id", iq.id}, {"to", receiver}, {"type", iq.type}, {"iq", iq.iq}});

    // Stanzas between the same two addresses keep their order, so once last is heard, the earlier
    // ones have been dealt with.
    ASSERT_TRUE(waitUntil([&] { return heard.contains("screen:last"); }, kAnswerMs))
        << heard.join(" ").toStdString() << peer.errors().toStdString();
    // An exact comparison, so it also proves that s-result, p-result, a-set, e-result, r-set and
    // unread reached no slot.
    EXPECT_EQ(heard, (QStringList{"screen:s-get", "play:p-set", "added:a-result", "error:e-error", "addMedia:m-set",
                                  "screen:last"}));

    // The media command is acknowledged by the messenger, which knows the
    // senders; the client itself answers nothing.
    EXPECT_TRUE(peer.waitFor([](const QJsonObject& e) { return e.value("id") == "p-set"; }, 1000).isEmpty());

    const auto errorOf = [&](const char* id) {
        const QJsonObject answer = peer.answerTo(id);
        EXPECT_EQ(answer.value("type"), "error") << id;
        return answer.value("xml").toString();
    };
    const QString refused = errorOf("r-set");
    EXPECT_TRUE(refused.contains("forbidden")) << refused.toStdString();
    EXPECT_TRUE(errorOf("a-set").contains("feature-not-implemented"));
    EXPECT_TRUE(errorOf("unread").contains("bad-request"));
    // Answers come in order: these came before r-set's.
    for (const char* id : {"s-result", "p-result", "a-result", "e-result"})
        EXPECT_TRUE(peer.waitFor([&](const QJsonObject& e) { return e.value("event") == "answer" && e.value("id") == id; },
                                 0)
                        .isEmpty())
            << id;

    // Nothing holds the item once its IQ is gone.
    EXPECT_TRUE(added.isNull());
    client.logout();
}

} // namespace
