// Each builder's IQ as it goes on the wire, and as our own readers take it
// back: the kind test accepts it and a re-read writes the same stanza.
#include "media/media.h"
#include "xmpp/iqnamespaces.h"
#include "xmpp/mediasignalingutils.h"
#include "xmpptesting.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <type_traits>
#include <vector>

using namespace xmpp::iq;
using nuvel::media::MediaSignalingUtils;
using xmpp_testing::parse;
using xmpp_testing::xmlDifference;
using xmpp_testing::xmlOf;

namespace {

// 2026-12-17T12:00:00.123Z; the builders stamp "now", the rows overwrite it.
const QString kNow = QStringLiteral("1797508800123");

// Text that does not parse, or whose top level is not an object, comes back as an empty object
// without an error, so a typo in a row shows up only as missing fields in the stanza.
QJsonObject message(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The payload and both addresses are put in as they stand, so callers must hand over text that is
// already escaped, as the markup row does with u&lt;1&gt;&amp;. The defaults match the addresses
// that naming(), withMedia() and withMediaList() write.
QString media(const QString& action, const QString& from = QStringLiteral("uid-1"),
              const QString& to = QStringLiteral("admin-receiver"))
{
    // One arg() call with all five values replaces the markers in a single pass, so a percent sign
    // inside an action is not taken for another marker.
    return QStringLiteral("<media xmlns='%1' ts='%2' from='%3' to='%4'>%5</media>")
        .arg(FamilyNamespaces::media(), kNow, from, to, action);
}

// What one builder made of one message.
struct Built
{
    QString xml;
    // Kept from the IQ object itself, so that the expected stanza can be written around an id the
    // constructor chose.
    QString id;
    bool kindAccepted = false;
    // What a second IQ writes after parsing xml; equal to xml when the reader loses and adds
    // nothing.
    QString reread;
};

// The rows are filled by position, so a new or moved field changes every entry in rows().
struct Row
{
    const char* name;
    QJsonObject message;
    const char* type;
    QString id; // empty: the stanza id the IQ's constructor chose
    QString payload;
    // Hides the IQ class behind one signature, so rows for different classes fit in one vector.
    std::function<Built(const QJsonObject&)> build;
};

// Makes the round trip for one IQ class: build from JSON, write, test the kind, parse into a
// second object, write again. Iq has to be default-constructible and offer setTs(), id() and
// parse(). The lambda copies both function pointers, so it can outlive this call.
template <class Iq>
std::function<Built(const QJsonObject&)> through(Iq (*builder)(const QJsonObject&),
                                                 bool (*isKind)(const QDomElement&))
{
    return [=](const QJsonObject& json) {
        Iq iq = builder(json);
        // Has to come before the first xmlOf(), because media() expects exactly kNow in the ts
        // attribute. The value is beyond 32 bits, hence toLongLong().
        iq.setTs(QDateTime::fromMSecsSinceEpoch(kNow.toLongLong(), Qt::UTC));
        // Sets only xml and id; kindAccepted stays false and reread stays empty until the steps
        // below fill them.
        Built built{xmlOf(iq), iq.id()};
        const QDomElement stanza = parse(built.xml);
        built.kindAccepted = isKind(stanza);
        // A fresh object, so whatever the second writing shows was read from the stanza or is a
        // default, and is not left over from the builder.
        Iq again;
        again.parse(stanza);
        built.reread = xmlOf(again);
        return built;
    };
}

// Relies on each class having a static test named after itself: BUILDER(playMediaIqFromJson,
// PlayMediaIq) becomes through<PlayMediaIq>(&MediaSignalingUtils::playMediaIqFromJson,
// &PlayMediaIq::isPlayMediaIq).
#define BUILDER(builder, Iq) through<Iq>(&MediaSignalingUtils::builder, &Iq::is##Iq)

// The name holds all five characters that XML escapes. localUrl is present here but absent from
// kVideoXml, so a builder that sent it would fail the row.
const char* const kVideo = R"({"id":"v1","type":1,"status":3,"name":"a<b & \"c\" 'd'.mp4","owner":"Ann",
    "ownerId":"uid-1","sequence":"12","fileSize":1048576,"muted":true,"localUrl":"file:///not/sent"})";
// Has no fileSize, sequence or muted, and kWebXml expects none of them to be written; its
// errorCode does go out.
const char* const kWeb = R"({"id":"w1","type":3,"status":1,"errorCode":5,"name":"Site",
    "url":"https://example.invalid/a?b=c&d"})";

// Joins the texts into one JSON array, so an item may be any JSON value, such as the bare 7 in the
// first row. At least one item is needed: with none, chop() would take the opening bracket instead
// of a trailing comma. The empty-list row passes "[]" directly.
QString items(std::initializer_list<const char*> jsons)
{
    QString out = QStringLiteral("[");
    for (const char* json : jsons)
        out += QString::fromUtf8(json) + QLatin1Char(',');
    out.chop(1);
    return out + QLatin1Char(']');
}

// The expected form of kVideo; it has to change together with that JSON.
const QString kVideoXml = QStringLiteral(
    "<media id='v1' type='1' status='3' name='a&lt;b &amp; &quot;c&quot; &apos;d&apos;.mp4' owner='Ann'"
    " ownerId='uid-1' sequence='12' fileSize='1048576' muted='true'/>");
const QString kWebXml =
    QStringLiteral("<media id='w1' type='3' status='1' errorCode='5' name='Site' url='https://example.invalid/a?b=c&amp;d'/>");
// What a non-object becomes: a plain file item with its initial values.
const QString kBlankXml = QStringLiteral("<media type='0' status='0' fileSize='0'/>");

// The list is JSON text, not a list of objects, which lets a row include an element that is no
// object. Text that is not an array ends up as an empty array.
QJsonObject withMediaList(const QString& list)
{
    QJsonObject json = message(R"({"from":"uid-1","to":"admin-receiver","subject":"mediaList"})");
    json.insert(QStringLiteral("mediaList"), QJsonDocument::fromJson(list.toUtf8()).array());
    return json;
}

// Carries the request id r-9 on purpose of the addMedia row, which still expects type set, where
// mediaAdded with the same id expects result.
QJsonObject withMedia(const char* item)
{
    QJsonObject json = message(R"({"from":"uid-1","to":"admin-receiver","subject":"addMedia","id":"r-9"})");
    json.insert(QStringLiteral("media"), message(item));
    return json;
}

// The extra text is spliced in right after mediaId, so it has to start with a comma:
// ,"errorCode":4.5 gives "mediaId":"m-7","errorCode":4.5 before the closing brace.
QJsonObject naming(const char* subject, const char* extra = "")
{
    // The temporary byte array behind constData() lives until the end of this full expression,
    // which is long enough for message() to parse it.
    return message(QStringLiteral(R"({"from":"uid-1","to":"admin-receiver","subject":"%1","mediaId":"m-7"%2})")
                       .arg(QLatin1String(subject), QLatin1String(extra))
                       .toUtf8()
                       .constData());
}

// Only mediaAdded and mediaError turn a request id into an answer: with r-9 they expect that id
// and type result or error, with an empty or absent id a plain set. The three odd error codes
// expect 0, since 4.5 is not whole, 1e20 does not fit an int and "4" is a string. The bare 7 in
// the first list keeps its place as a blank item.
std::vector<Row> rows()
{
    return {
        {"mediaList: items in order, names escaped", withMediaList(items({kVideo, kWeb, "7"})), "set", {},
         media("<mediaList>" + kVideoXml + kWebXml + kBlankXml + "</mediaList>"),
         BUILDER(mediaListIqFromJson, MediaListIq)},
        {"mediaList: empty list", withMediaList(QStringLiteral("[]")), "set", {}, media("<mediaList/>"),
         BUILDER(mediaListIqFromJson, MediaListIq)},
        {"mediaList: no list", message(R"({"from":"admin-receiver","to":"all"})"), "set", {},
         media("<mediaList/>", QStringLiteral("admin-receiver"), QStringLiteral("all")),
         BUILDER(mediaListIqFromJson, MediaListIq)},
        {"addMedia: the item; the request id is not an answer", withMedia(kWeb), "set", {},
         media("<addMedia>" + kWebXml + "</addMedia>"), BUILDER(addMediaIqFromJson, AddMediaIq)},
        {"addMedia: no item", naming("addMedia"), "set", {}, media("<addMedia>" + kBlankXml + "</addMedia>"),
         BUILDER(addMediaIqFromJson, AddMediaIq)},
        {"stepBackMedia", naming("stepBackMedia"), "set", {}, media("<stepBackMedia mediaId='m-7'/>"),
         BUILDER(backMediaIqFromJson, BackMediaIq)},
        {"cancelDownload", naming("cancelDownload"), "set", {}, media("<cancelDownload mediaId='m-7'/>"),
         BUILDER(cancelDownloadIqFromJson, CancelDownloadIq)},
        {"cancelMedia", naming("cancelMedia"), "set", {}, media("<cancelMedia mediaId='m-7'/>"),
         BUILDER(cancelMediaIqFromJson, CancelMediaIq)},
        {"downloadMedia", naming("downloadMedia"), "set", {}, media("<downloadMedia mediaId='m-7'/>"),
         BUILDER(downloadMediaIqFromJson, DownloadMediaIq)},
        {"stepForwardMedia", naming("stepForwardMedia"), "set", {}, media("<stepForwardMedia mediaId='m-7'/>"),
         BUILDER(forwardMediaIqFromJson, ForwardMediaIq)},
        {"mediaAdded: answers the request", naming("mediaAdded", R"(,"id":"r-9")"), "result", QStringLiteral("r-9"),
         media("<mediaAdded mediaId='m-7'/>"), BUILDER(mediaAddedIqFromJson, MediaAddedIq)},
        {"mediaAdded: no request id", naming("mediaAdded", R"(,"id":"")"), "set", {},
         media("<mediaAdded mediaId='m-7'/>"), BUILDER(mediaAddedIqFromJson, MediaAddedIq)},
        {"mediaError: answers the request", naming("mediaError", R"(,"id":"r-9","errorCode":4)"), "error",
         QStringLiteral("r-9"), media("<mediaError mediaId='m-7' errorCode='4'/>"),
         BUILDER(mediaErrorIqFromJson, MediaErrorIq)},
        {"mediaError: no request id", naming("mediaError", R"(,"id":"","errorCode":7)"), "set", {},
         media("<mediaError mediaId='m-7' errorCode='7'/>"), BUILDER(mediaErrorIqFromJson, MediaErrorIq)},
        {"mediaError: fraction", naming("mediaError", R"(,"errorCode":4.5)"), "set", {},
         media("<mediaError mediaId='m-7' errorCode='0'/>"), BUILDER(mediaErrorIqFromJson, MediaErrorIq)},
        {"mediaError: beyond int", naming("mediaError", R"(,"errorCode":1e20)"), "set", {},
         media("<mediaError mediaId='m-7' errorCode='0'/>"), BUILDER(mediaErrorIqFromJson, MediaErrorIq)},
        {"mediaError: text", naming("mediaError", R"(,"errorCode":"4")"), "set", {},
         media("<mediaError mediaId='m-7' errorCode='0'/>"), BUILDER(mediaErrorIqFromJson, MediaErrorIq)},
        {"muteMedia", naming("muteMedia", R"(,"muted":true)"), "set", {}, media("<muteMedia mediaId='m-7' mute='true'/>"),
         BUILDER(muteMediaIqFromJson, MuteMediaIq)},
        {"muteMedia: text is not a flag", naming("muteMedia", R"(,"muted":"true")"), "set", {},
         media("<muteMedia mediaId='m-7' mute='false'/>"), BUILDER(muteMediaIqFromJson, MuteMediaIq)},
        {"pauseMedia", naming("pauseMedia"), "set", {}, media("<pauseMedia mediaId='m-7'/>"),
         BUILDER(pauseMediaIqFromJson, PauseMediaIq)},
        {"playMedia", naming("playMedia"), "set", {}, media("<playMedia mediaId='m-7'/>"),
         BUILDER(playMediaIqFromJson, PlayMediaIq)},
        {"removeMedia", naming("removeMedia"), "set", {}, media("<removeMedia mediaId='m-7'/>"),
         BUILDER(removeMediaIqFromJson, RemoveMediaIq)},
        {"stopMedia", naming("stopMedia"), "set", {}, media("<stopMedia mediaId='m-7'/>"),
         BUILDER(stopMediaIqFromJson, StopMediaIq)},
        {"playMedia: markup in every text",
         message(R"({"from":"u<1>&","to":"\"all\"","mediaId":"m'7</media>"})"), "set", {},
         media("<playMedia mediaId='m&apos;7&lt;/media&gt;'/>", QStringLiteral("u&lt;1&gt;&amp;"),
               QStringLiteral("&quot;all&quot;")),
         BUILDER(playMediaIqFromJson, PlayMediaIq)},
    };
}

TEST(MediaSignalingUtilsTest, EachBuilderWritesItsKindAndOurReadersTakeItBack)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        const Built built = row.build(row.message);
        // An IQ without an id could not be matched to its answer. ASSERT leaves the whole test, so
        // the rows after a failing one do not run.
        ASSERT_FALSE(built.id.isEmpty());
        // With an empty row id the built id stands on both sides, so for such rows the comparison
        // pins the type and payload, not the id's value.
        const QString id = row.id.isEmpty() ? built.id : row.id;
        const QString expected =
            QStringLiteral("<iq id='%1' type='%2'>%3</iq>").arg(id, QLatin1String(row.type), row.payload);
        EXPECT_EQ(xmlDifference(expected, built.xml).toStdString(), "") << built.xml.toStdString();
        EXPECT_TRUE(built.kindAccepted);
        // Compared with what was built rather than with the expected text, so a fault in the
        // reader shows up apart from one in the builder.
        EXPECT_EQ(xmlDifference(built.xml, built.reread).toStdString(), "");
    }
}

// Two builds of the same message are separate requests.
TEST(MediaSignalingUtilsTest, RequestsWithoutAnIdGetFreshStanzaIds)
{
    // There is no "id" in this message, so mediaAdded goes out as a request here and not as an
    // answer with a given id.
    const QJsonObject json = naming("mediaAdded");
    EXPECT_NE(MediaSignalingUtils::mediaAddedIqFromJson(json).id(), MediaSignalingUtils::mediaAddedIqFromJson(json).id());
    EXPECT_NE(MediaSignalingUtils::playMediaIqFromJson(json).id(), MediaSignalingUtils::playMediaIqFromJson(json).id());
}

// Items live as long as the last copy of their IQ, built or read.
TEST(MediaSignalingUtilsTest, ItemsGoWithTheLastCopyOfTheirIq)
{
    // Taken before the first item exists; the check at the end compares against it, so items alive
    // elsewhere in the process do not matter.
    const int before = nuvel::media::Media::liveCount();
    // These pointers only watch: they are expected to turn null when the items go, and holding
    // them does not keep an item alive.
    nuvel::media::MediaPtr first;
    nuvel::media::MediaPtr second;
    {
        // Declared outside the inner block so that it outlives the IQ it is copied from.
        MediaListIq copy;
        {
            MediaListIq list = MediaSignalingUtils::mediaListIqFromJson(withMediaList(items({kVideo, kWeb})));
            ASSERT_EQ(list.mediaList().size(), 2);
            first = list.mediaList().at(0);
            second = list.mediaList().at(1);
            // Without a QObject parent, nothing but the IQ's copies decides when the item is
            // deleted.
            EXPECT_EQ(first->parent(), nullptr);
            EXPECT_EQ(second->name(), QStringLiteral("Site"));
            copy = list;
        }
        // The original list is gone by now; the item is still there because copy shares it.
        EXPECT_FALSE(first.isNull());
    }
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());

    nuvel::media::MediaPtr item;
    {
        const AddMediaIq add = MediaSignalingUtils::addMediaIqFromJson(withMedia(kVideo));
        item = add.media();
        ASSERT_FALSE(item.isNull());
    }
    EXPECT_TRUE(item.isNull());

    {
        // The same rule for items that come from parsing instead of from a builder: three items,
        // r0 to r2, in an IQ that ends with this block.
        QString many;
        for (int i = 0; i < 3; ++i)
            many += QStringLiteral("<media id='r%1' type='3' name='n' url='https://example.org/'/>").arg(i);
        const auto read = xmpp_testing::parsed<MediaListIq>(
            QStringLiteral("<iq type='result'><media xmlns='%1' ts='1' from='u' to='admin-receiver'><mediaList>%2"
                           "</mediaList></media></iq>")
                .arg(xmpp::iq::FamilyNamespaces::media(), many));
        EXPECT_EQ(read.mediaList().size(), 3);
    }
    // Covers the items no pointer watches, such as the three parsed ones and the item of addMedia.
    EXPECT_EQ(nuvel::media::Media::liveCount(), before);
}

} // namespace
