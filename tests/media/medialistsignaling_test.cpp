// The media signalling over the real signalling thread with a recording
// messenger: received subjects become typed signals, and the receiver's
// notices and list leave with exactly their keys.
#include "media/medialistmodel.h"
#include "media/medialistsignaling.h"
#include "signaling/signalinginterfaceprivate.h"

#include "mediatesttools.h"
#include "testmessenger.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace nuvel::media;
using nuvel::SignalingInterfacePrivate;

namespace {

// Runs each test against a live signalling thread whose messenger is a TestMessenger, which
// records what is sent and lets a test inject what is received. SetUp returns only once a message
// has got through, so tests can count messages from a known state.
class MediaListSignalingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factory is installed before the signalling object exists, so that the messenger the
        // thread makes is the recording one.
        SignalingInterfacePrivate::setMessengerFactory([] { return std::make_unique<TestMessenger>(); });
        signaling = std::make_unique<MediaListSignaling>();
        // Nothing is sent while no messenger is attached, so one probe could be lost. Each poll
        // sends another until one is recorded, which means several may have gone out by the end.
        ASSERT_TRUE(waitFor([&] {
            signaling->sendMediaAdded("probe", "admin-receiver", "c0", "m0");
            QCoreApplication::processEvents();
            return messenger() && !messenger()->sentMessages().isEmpty();
        }));
        // Probes still on their way land before a test counts.
        QTest::qWait(200);
    }
    void TearDown() override
    {
        // The signalling object goes before the thread it works with, and the factory is cleared
        // last so that the next test starts without this one's messenger.
        signaling.reset();
        SignalingInterfacePrivate::shutdown();
        SignalingInterfacePrivate::setMessengerFactory({});
    }
    static TestMessenger* messenger()
    {
        // Null while there is no signalling thread or its messenger isn't a TestMessenger, which
        // is why SetUp's polling checks the result before using it.
        SignalingInterfacePrivate* thread = SignalingInterfacePrivate::instance();
        return thread ? qobject_cast<TestMessenger*>(thread->messenger()) : nullptr;
    }
    // The last message sent, once count messages have been.
    QJsonObject lastSent(int count)
    {
        // On a timeout the expectation fails but the test goes on: value() past the end yields an
        // empty object, not an out-of-range access.
        EXPECT_TRUE(waitFor([&] { return messenger()->sentMessages().size() >= count; }, 15000));
        return messenger()->sentMessages().value(count - 1).toObject();
    }

    std::unique_ptr<MediaListSignaling> signaling;
};

TEST_F(MediaListSignalingTest, ReceivedSubjectsBecomeTypedSignals)
{
    QStringList heard;
    QList<MediaPtr> listDuringEmission;
    QStringList namesDuringEmission;
    MediaPtr added;
    MediaListSignaling* s = signaling.get();
    // Names and types are read inside the handler because the items don't outlive the emission.
    // The copied list holds only guarded pointers, which are checked for null further down.
    QObject::connect(s, &MediaListSignaling::mediaListReceivedSignal, [&](const QList<MediaPtr>& list) {
        listDuringEmission = list;
        for (const MediaPtr& m : list)
            namesDuringEmission << (m ? m->name() + ":" + QString::number(m->type()) : "dead");
    });
    QObject::connect(s, &MediaListSignaling::addMediaReceivedSignal,
                     [&](QString req, QString from, QString xmppFrom, QString xmppTo, MediaPtr media) {
                         heard << "add " + req + " " + from + " [" + xmppFrom + xmppTo + "]";
                         added = media;
                     });
    QObject::connect(s, &MediaListSignaling::mediaErrorReceivedSignal,
                     [&](QString id, Media::MediaError e) { heard << "error " + id + " " + QString::number(e); });
    QObject::connect(s, &MediaListSignaling::muteMediaReceivedSignal,
                     [&](QString from, QString id, bool mute) { heard << "mute " + from + " " + id + " " + (mute ? "1" : "0"); });
    QObject::connect(s, &MediaListSignaling::backMediaReceivedSignal,
                     [&](QString from, QString id) { heard << "back " + from + " " + id; });
    QObject::connect(s, &MediaListSignaling::removeMediaReceivedSignal,
                     [&](QString from, QString id) { heard << "remove " + from + " " + id; });

    // The 7 is not an object, yet it still yields an entry, with an empty name and type 0, hence
    // ":0" after "v:1".
    messenger()->inject(QJsonObject {{"subject", "mediaList"},
                                     {"mediaList", QJsonArray {QJsonObject {{"name", "v"}, {"type", 1}}, 7}}});
    messenger()->inject(QJsonObject {{"subject", "addMedia"}, {"id", "r1"}, {"from", "c1"}});
    // An error code must be a whole number: 4.5 is reported as 0, while 3 in the next message
    // stays 3.
    messenger()->inject(QJsonObject {{"subject", "mediaError"}, {"mediaId", "m1"}, {"errorCode", 4.5}});
    messenger()->inject(QJsonObject {{"subject", "mediaError"}, {"mediaId", "m2"}, {"errorCode", 3}});
    // Only a JSON boolean mutes. The string "true" is heard as 0, the real true after it as 1.
    messenger()->inject(QJsonObject {{"subject", "muteMedia"}, {"from", "c1"}, {"mediaId", "m1"}, {"muted", "true"}});
    messenger()->inject(QJsonObject {{"subject", "muteMedia"}, {"from", "c1"}, {"mediaId", "m1"}, {"muted", true}});
    // A numeric sender reads as an empty string, which leaves the two spaces in "back  m1".
    messenger()->inject(QJsonObject {{"subject", "stepBackMedia"}, {"from", 5}, {"mediaId", "m1"}});
    messenger()->inject(QJsonObject {{"subject", "removeMedia"}, {"from", "c2"}, {"mediaId", "m9"}});
    // Eight messages go in but seven are awaited, since the media list's handler adds nothing to
    // heard.
    ASSERT_TRUE(waitFor([&] { return heard.size() == 7; }, 15000)) << heard.join(" | ").toStdString();

    EXPECT_EQ(heard, (QStringList{"add r1 c1 []", "error m1 0", "error m2 3", "mute c1 m1 0", "mute c1 m1 1",
                                  "back  m1", "remove c2 m9"}));
    EXPECT_EQ(namesDuringEmission, (QStringList{"v:1", ":0"}));
    for (const MediaPtr& m : listDuringEmission)
        EXPECT_TRUE(m.isNull()) << "the list's items end with its emission";
    ASSERT_TRUE(added);
    // The addMedia message had no media key, and still a FileMedia of type 0 is delivered.
    EXPECT_TRUE(qobject_cast<FileMedia*>(added.data()));
    EXPECT_EQ(added->type(), 0);
    EXPECT_EQ(added->parent(), nullptr) << "the receiver of the signal owns the item";
    delete added.data();
}

TEST_F(MediaListSignalingTest, NoticesAndListsCarryTheirKeys)
{
    // The probes from SetUp are already recorded, so positions are counted from here.
    const int before = messenger()->sentMessages().size();
    // With an empty request id this notice has no "id" key at all, whereas the error notice below
    // carries "id" as an empty string.
    signaling->sendMediaAdded("", "admin-receiver", "c1", "m1");
    const QJsonObject added = lastSent(before + 1);
    EXPECT_EQ(added, (QJsonObject{{"from", "admin-receiver"}, {"to", "c1"}, {"subject", "mediaAdded"}, {"mediaId", "m1"}}));

    signaling->sendMediaError("", "admin-receiver", "c1", "m1", Media::NoSpace);
    const QJsonObject error = lastSent(before + 2);
    EXPECT_EQ(error, (QJsonObject{{"id", ""}, {"from", "admin-receiver"}, {"to", "c1"}, {"subject", "mediaError"},
                                  {"mediaId", "m1"}, {"errorCode", 1}}));

    MediaListModel list;
    list.append(new WebMedia("a", "https://a.invalid/", "Ann", "c1", Media::StatusReady));
    list.append(new FileMedia("b", 3, "Ann", "c1", Media::TypePDF, Media::StatusReady));
    // Destroying the second item directly leaves a dead entry in the model. The sent list must
    // skip it, so one item remains of two.
    delete list.items().at(1).data();
    signaling->sendMediaList("admin-receiver", "all", &list);
    const QJsonObject sentList = lastSent(before + 3);
    EXPECT_EQ(sentList.value("subject"), "mediaList");
    EXPECT_EQ(sentList.value("to"), "all");
    ASSERT_EQ(sentList.value("mediaList").toArray().size(), 1);
    EXPECT_EQ(sentList.value("mediaList").toArray().first().toObject().value("url"), "https://a.invalid/");
}

// Doesn't use the fixture, whose SetUp would wait for a messenger that never comes.
TEST(MediaListSignalingAlone, SendsNothingWithoutAMessenger)
{
    // The factory yields a null pointer, so the thread runs without a messenger.
    SignalingInterfacePrivate::setMessengerFactory([] { return std::unique_ptr<TestMessenger>(); });
    {
        // The inner scope destroys the signalling object before the thread is shut down.
        MediaListSignaling signaling;
        QSignalSpy outgoing(&signaling, &MediaListSignaling::sendMessage);
        signaling.sendMediaAdded("r", "admin-receiver", "c1", "m1");
        signaling.sendMediaError("r", "admin-receiver", "c1", "m1", Media::NoSpace);
        // The null list is passed on purpose: with no messenger, the call must return without
        // needing it.
        signaling.sendMediaList("admin-receiver", "all", nullptr);
        // Leaves time for a late emission to reach the spy before it is checked for being empty.
        QTest::qWait(200);
        EXPECT_TRUE(outgoing.isEmpty());
    }
    SignalingInterfacePrivate::shutdown();
    SignalingInterfacePrivate::setMessengerFactory({});
}

} // namespace
