/*
 * Drives StatsCollectorCallback with hand-made reports and checks the text it produces. On the
 * GStreamer path a list of Entry values goes through report() into one GstStructure, which
 * WebRTCStatsJson turns into the JSON array the collector takes; some tests skip that and hand
 * over JSON directly. Results are read from the completed signals or from text(). A collector
 * remembers byte counters from one report to the next, so the tests over several reports keep one
 * object and depend on the order of delivery.
 */
#include "rtc/statscollectorcallback.h"
#include "rtc/webrtcstatsjson.h"

#include <gtest/gtest.h>

#include "logcapture.h"

#include <QSignalSpy>

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <vector>

using namespace qvrtc;

namespace {

// One get-stats entry as webrtcbin builds it: a structure with its type enum.
struct Entry
{
    const char* id;
    GstWebRTCStatsType type;
    GstStructure* fields; // owned, extra fields
};

// Uses up the fields of each entry and returns a structure that the caller frees. The ids become
// field names of the outer structure, so of two entries with the same id just the later one would
// remain.
GstStructure* report(const std::vector<Entry>& entries)
{
    GstStructure* top = gst_structure_new_empty("application/x-webrtc-stats");
    for (const Entry& e : entries) {
        GstStructure* inner = e.fields ? e.fields : gst_structure_new_empty("stats");
        gst_structure_set(inner, "type", GST_TYPE_WEBRTC_STATS_TYPE, e.type, "id", G_TYPE_STRING, e.id, nullptr);
        // The outer structure stores its own copy of inner, hence the free right after.
        gst_structure_set(top, e.id, GST_TYPE_STRUCTURE, inner, nullptr);
        gst_structure_free(inner);
    }
    return top;
}

GstStructure* inbound(guint ssrc, guint64 bytes)
{
    // The casts matter: a varargs call reads as many bytes as the named GType needs, and a plain
    // int would be too narrow for the 64-bit fields.
    return gst_structure_new("inbound-rtp-stats", "ssrc", G_TYPE_UINT, ssrc, "bytes-received", G_TYPE_UINT64, bytes,
                             "packets-received", G_TYPE_UINT64, guint64(10), "packets-lost", G_TYPE_INT64,
                             gint64(2), "jitter", G_TYPE_DOUBLE, 0.25, nullptr);
}

GstStructure* outbound(guint ssrc, guint64 bytes)
{
    return gst_structure_new("outbound-rtp-stats", "ssrc", G_TYPE_UINT, ssrc, "bytes-sent", G_TYPE_UINT64, bytes,
                             nullptr);
}

// Frees stats, so the caller must not touch it afterwards. The text is the signal's second
// argument, the first being the collector's name; a null string comes back when no remote report
// was signalled.
QString remoteText(StatsCollectorCallback& collector, GstStructure* stats, const QJsonObject& counters = {})
{
    // The spy records just what is emitted while it exists, so it has to come before the delivery.
    QSignalSpy spy(&collector, &StatsCollectorCallback::remoteReportCompleted);
    collector.OnStatsDelivered(WebRTCStatsJson::fromGstStats(stats, counters));
    gst_structure_free(stats);
    return spy.isEmpty() ? QString() : spy.first().at(1).toString();
}

QString bitrates(const QString& text)
{
    QStringList values;
    for (const QString& piece : text.split(QStringLiteral(" | "))) {
        // The prefix is 15 characters long, so mid(15) leaves the bare number: "bitrate(kbps):
        // 500" gives "500".
        if (piece.startsWith(QLatin1String("bitrate(kbps): ")))
            values.append(piece.mid(15));
    }
    return values.join(QLatin1Char(','));
}

class StatsCollector : public ::testing::Test
{
protected:
    // GStreamer must be initialised before the helpers build their first structure.
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

} // namespace

TEST_F(StatsCollector, CodecCandidateAndPairPieces)
{
    StatsCollectorCallback collector(1, QStringLiteral("screen"));
    QSignalSpy spy(&collector, &StatsCollectorCallback::remoteReportCompleted);
    // Three of these entries leave a piece of text. The codec without a payload type, the
    // transport entry and the bare number are passed over without spoiling the rest.
    const QJsonArray array = {
        QJsonObject {{"type", "codec"}, {"mimeType", "video/H264"}, {"payloadType", 102}},
        QJsonObject {{"type", "local-candidate"}, {"networkType", "ethernet"}, {"protocol", "udp"}},
        QJsonObject {{"type", "candidate-pair"}, {"availableOutgoingBitrate", 1500000}},
        QJsonObject {{"type", "codec"}, {"mimeType", "audio/opus"}}, // lacks payloadType
        QJsonObject {{"type", "transport"}},
        QJsonValue(7),
    };
    collector.OnStatsDelivered(array);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.first().at(0).toString(), "screen");
    EXPECT_EQ(spy.first().at(1).toString(), "video/H264 102 | ethernet/udp | bwe:1500000 bytes | ");
}

TEST_F(StatsCollector, InboundAndOutboundTextForm)
{
    StatsCollectorCallback collector(1, QStringLiteral("cam"));
    const QJsonObject counters {{"framesDecoded", 30}, {"framesPerSecond", 29.97}, {"decoderImplementation", "FFmpeg"}};
    GstStructure* in = inbound(1, 1000000);
    gst_structure_set(in, "kind", G_TYPE_STRING, "video", nullptr);
    // The second entry also gives section() a place to cut. The first one has no separator before
    // its jitter, so section 0 is the whole video entry, less the closing separator that is added
    // back.
    GstStructure* audio = inbound(2, 0);
    gst_structure_set(audio, "kind", G_TYPE_STRING, "audio", nullptr);
    // The decoder's counters go to the video entry only.
    const QString text = remoteText(collector,
                                    report({{"in", GST_WEBRTC_STATS_INBOUND_RTP, in},
                                            {"audio", GST_WEBRTC_STATS_INBOUND_RTP, audio}}),
                                    counters)
                             .section(" | jitter", 0, 0)
        + " | ";
    EXPECT_EQ(collector.text().count("decoderImplementation: FFmpeg"), 1);
    // The first report measures from 0: 1000000 * 8 / 1024 = 7812.5, cut to 7812.
    EXPECT_EQ(text, "jitter: 0.25 | framesReceived: 0 | framesPerSecond: 0 | firCount: 0 | pliCount: 0 | "
                    "nackCount: 0 | packetReceived: 10 | packetLost: 2 | framesDecoded: 30 | totalDecodeTime: 0 | "
                    "totalInterFrameDelay: 0 | totalSquaredInterFrameDelay: 0 | keyFrameDecoded: 0 | "
                    "framesDropped: 0 | decoderImplementation: FFmpeg | bytesReceived: 1000000 | "
                    "bitrate(kbps): 7812 | ");

    // A first argument of 0 makes the collector answer through localReportCompleted, 1 through
    // remoteReportCompleted. Fields that the structure lacks are printed as 0 or as empty text.
    StatsCollectorCallback local(0, QStringLiteral("screen"));
    QSignalSpy spy(&local, &StatsCollectorCallback::localReportCompleted);
    GstStructure* stats = report({{"out", GST_WEBRTC_STATS_OUTBOUND_RTP, outbound(9, 256)}});
    local.OnStatsDelivered(WebRTCStatsJson::fromGstStats(stats));
    gst_structure_free(stats);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.first().at(1).toString(),
              "id: out | trackId:  | bytesSent: 256 | framesSent: 0 | headerBytesSent: 0 | framesPerSecond: 0 | "
              "hugeFramesSent: 0 | firCount: 0 | pliCount: 0 | qpSum: 0 | qualityLimitationReason:  | "
              "qualityLimitationResolutionChanges: 0 | nackCount: 0 | packetsSent: 0 | framesEncoded: 0 | "
              "keyFramesEncoded: 0 | totalEncodeTime: 0 | totalEncodedBytesTarget: 0 | totalPacketSendDelay: 0 | "
              "keyFrameEncoded: 0 | encoderImplementation:  | retransmittedBytesSent: 0 | "
              "retransmittedPacketsSent: 0 | bitrate(kbps): 2 | ");
}

// Each SSRC measures against its own previous counter, with 64-bit counters.
TEST_F(StatsCollector, BitratePerSsrcAcrossReports)
{
    // 2148483648, just above 2147483647, the largest signed 32-bit value.
    const guint64 big = (guint64(1) << 31) + 1000000; // past the 32-bit range
    struct Step
    {
        std::vector<std::pair<guint, guint64>> inbound;
        std::vector<std::pair<guint, guint64>> outbound;
        const char* expected; // inbound then outbound bitrates, in entry order
    };
    // The bitrate is the difference in bytes * 8 / 1024, rounded down. Step 1 gives SSRC 1
    // (1256000 - 1000000) / 128 = 2000. Step 2 swaps the inbound entries and leaves out SSRC 3,
    // whose counter of 25600 is still known in step 3, where 128 bytes less give -1. In the last
    // step -2148484928 / 128 = -16785038.5 becomes -16785039.
    const Step steps[] = {
        {{{1, 1000000}, {2, 64000}}, {{3, 12800}}, "7812,500,100"},
        {{{1, 1256000}, {2, 128000}}, {{3, 25600}}, "2000,500,100"},
        {{{2, 192000}, {1, big}}, {}, "500,16775216"},
        {{{1, big + 1280}}, {{3, 25600 - 128}}, "10,-1"},
        {{{1, 0}}, {}, "-16785039"}, // a falling counter
    };
    StatsCollectorCallback collector(1, QStringLiteral("call"));
    int n = 0;
    for (const Step& step : steps) {
        std::vector<Entry> entries;
        int i = 0;
        // There are two inbound names, so a step can hold two inbound entries at most; a third
        // would reuse "in2" and replace the second in report().
        for (const auto& s : step.inbound)
            entries.push_back({i++ ? "in2" : "in1", GST_WEBRTC_STATS_INBOUND_RTP, inbound(s.first, s.second)});
        for (const auto& s : step.outbound)
            entries.push_back({"out", GST_WEBRTC_STATS_OUTBOUND_RTP, outbound(s.first, s.second)});
        EXPECT_EQ(bitrates(remoteText(collector, report(entries))), step.expected) << "step " << n;
        ++n;
    }
}

TEST_F(StatsCollector, EmptyReportsAndUnknownKindsEmitNothing)
{
    LogCapture log;
    StatsCollectorCallback collector(1, QStringLiteral("x"));
    EXPECT_TRUE(remoteText(collector, report({})).isNull());
    EXPECT_TRUE(log.contains("jsonArray is null"));
    EXPECT_TRUE(WebRTCStatsJson::fromGstStats(nullptr).isEmpty());

    // With 5 the text is still built, but neither signal goes out.
    StatsCollectorCallback other(5, QStringLiteral("x"));
    QSignalSpy local(&other, &StatsCollectorCallback::localReportCompleted);
    QSignalSpy remote(&other, &StatsCollectorCallback::remoteReportCompleted);
    other.OnStatsDelivered(QJsonArray {QJsonObject {{"type", "candidate-pair"}, {"availableOutgoingBitrate", 8}}});
    EXPECT_EQ(other.text(), "bwe:8 bytes | ");
    EXPECT_TRUE(local.isEmpty());
    EXPECT_TRUE(remote.isEmpty());
}

// A peer that announces ever new SSRCs cannot grow the table without bound.
TEST_F(StatsCollector, TrackedSsrcsAreBounded)
{
    LogCapture log;
    StatsCollectorCallback collector(1, QStringLiteral("flood"));
    for (int round = 0; round < 2; ++round) {
        QJsonArray array;
        for (int ssrc = 0; ssrc < StatsCollectorCallback::kMaxTrackedSsrcs + 8; ++ssrc)
            array.append(QJsonObject {{"type", "inbound-rtp"}, {"ssrc", ssrc}, {"bytesReceived", 1280}});
        collector.OnStatsDelivered(array);
    }
    // One warning for both rounds, not one for each SSRC turned away.
    EXPECT_EQ(log.count("More than"), 1);
    // Tracked SSRCs measure 0 in the second round, untracked ones from 0 again.
    EXPECT_TRUE(collector.text().startsWith("jitter: "));
    // The eight SSRCs past the limit come last and give 1280 / 128 = 10 each. The text covers the
    // latest report alone, or the tens of the first round would be counted as well.
    EXPECT_EQ(bitrates(collector.text()).count(QStringLiteral(",10")), 8);
}

TEST(WebRTCStatsJson, KebabNamesBecomeCamelCase)
{
    EXPECT_EQ(WebRTCStatsJson::camelCase("bytes-received"), "bytesReceived");
    EXPECT_EQ(WebRTCStatsJson::camelCase("fir-count"), "firCount");
    EXPECT_EQ(WebRTCStatsJson::camelCase("id"), "id");
}
