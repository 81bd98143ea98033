/*
 * Checks the text transformations in SdpRewriting by comparing whole session descriptions, so an
 * unexpected change to a line fails as surely as a missing one. Most tests build descriptions from
 * line lists through sdp(), run one function and compare with the expected list; others load
 * captured descriptions through fixture(). Several feed a result back in, because these functions
 * must leave a description that is already rewritten as it is. LogCapture is used where the log
 * output is part of the behaviour.
 */
#include "rtc/builtinvideoencoderfactory.h"
#include "rtc/sdprewriting.h"

#include <gtest/gtest.h>

#include "logcapture.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

using namespace qvrtc;

namespace {

// Ends every line with CR LF, the last one included, so an expected list must account for each
// line break of the result.
QString sdp(const QStringList& lines)
{
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// 102 and 127 are the H.264 payload types here; 97, 103 and 125 are retransmission types, which
// stay behind when H.264 moves.
const QStringList kVideoMaps = {
    "a=rtpmap:96 VP8/90000",   "a=rtpmap:97 rtx/90000",        "a=rtpmap:102 H264/90000",
    "a=rtpmap:103 rtx/90000",  "a=rtpmap:127 H264/90000",      "a=rtpmap:125 rtx/90000",
};

} // namespace

// Only the payload list of the m=video line is reordered. H.264 numbers go first in the order they
// had, and the others follow in theirs, while the rtpmap lines stay where they are. The last four
// cases expect the input back unchanged.
TEST(SdpRewriting, H264PayloadTypesMoveToTheFrontOfTheirOwnSection)
{
    struct Case
    {
        const char* name;
        QStringList in;
        QStringList out;
    };
    const QStringList single = QStringList {"v=0", "m=video 9 UDP/TLS/RTP/SAVPF 96 97 102 103 127 125"} + kVideoMaps;
    // From 96 97 102 103 127 125 the numbers 102 and 127 are taken out and put first, which leaves
    // 96 97 103 125 behind them. The rtx types 103 and 125 do not travel with their codecs.
    const QStringList singleOut =
        QStringList {"v=0", "m=video 9 UDP/TLS/RTP/SAVPF 102 127 96 97 103 125"} + kVideoMaps;
    // Two sections with the same payload list: each uses its own numbers once.
    const QStringList twoSections = QStringList {"v=0", "m=video 9 UDP/TLS/RTP/SAVPF 96 97 102 103 127 125"}
        + kVideoMaps + QStringList {"m=video 9 UDP/TLS/RTP/SAVPF 96 97 102 103 127 125"} + kVideoMaps;
    // If the H.264 numbers were gathered over the whole description, 102 and 127 would be listed
    // twice in each section.
    const QStringList twoSectionsOut = QStringList {"v=0", "m=video 9 UDP/TLS/RTP/SAVPF 102 127 96 97 103 125"}
        + kVideoMaps + QStringList {"m=video 9 UDP/TLS/RTP/SAVPF 102 127 96 97 103 125"} + kVideoMaps;
    // A section whose own line lists a different H.264 number gets only that.
    const QStringList foreign = {"m=video 9 UDP/TLS/RTP/SAVPF 96 102", "a=rtpmap:96 VP8/90000",
                                 "a=rtpmap:102 H264/90000", "m=video 9 UDP/TLS/RTP/SAVPF 96 108",
                                 "a=rtpmap:96 VP8/90000", "a=rtpmap:108 H264/90000"};
    // The second section must start with 108 and must not gain 102, which is mapped only in the
    // first.
    const QStringList foreignOut = {"m=video 9 UDP/TLS/RTP/SAVPF 102 96", "a=rtpmap:96 VP8/90000",
                                    "a=rtpmap:102 H264/90000", "m=video 9 UDP/TLS/RTP/SAVPF 108 96",
                                    "a=rtpmap:96 VP8/90000", "a=rtpmap:108 H264/90000"};
    const QStringList noH264 = {"m=video 9 UDP/TLS/RTP/SAVPF 96 97", "a=rtpmap:96 VP8/90000", "a=rtpmap:97 rtx/90000"};
    const QStringList noVideoLine = {"v=0", "a=rtpmap:102 H264/90000"};
    // This media line ends after the protocol and has no payload list to reorder, although an
    // H.264 mapping follows.
    const QStringList shortLine = {"m=video 9 RTP", "a=rtpmap:102 H264/90000"};
    // The codec name is matched with its case, so "h264" does not count and 96 stays in front.
    const QStringList lowerCase = {"m=video 9 UDP/TLS/RTP/SAVPF 96 102", "a=rtpmap:102 h264/90000"};
    const Case cases[] = {
        {"single", single, singleOut},       {"twoSections", twoSections, twoSectionsOut},
        {"foreign", foreign, foreignOut},    {"noH264", noH264, noH264},
        {"noVideoLine", noVideoLine, noVideoLine}, {"shortLine", shortLine, shortLine},
        {"lowerCase", lowerCase, lowerCase},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SdpRewriting::putH264First(sdp(c.in), true), sdp(c.out)) << c.name;
}

TEST(SdpRewriting, NoRewriteWhenH264IsNotPreferred)
{
    // Must exist before the call, since the message checked below is logged during it.
    LogCapture log;
    const QString in = sdp(QStringList {"m=video 9 UDP/TLS/RTP/SAVPF 96 97 102 103 127 125"} + kVideoMaps);
    EXPECT_EQ(SdpRewriting::putH264First(in, false), in);
    EXPECT_TRUE(log.contains("We don't preferred H264 codec"));
}

// setMaxBitrate puts one b=AS line into each audio and video section: 128 for audio and the passed
// value for video. It also extends the Opus fmtp line. Each case gives the full text before and
// after.
TEST(SdpRewriting, BandwidthAfterConnectionLineAndOpusStereo)
{
    const int video = videoBitrateKbps(QSize(1920, 1080), 15);
    // The expected texts below spell out b=AS:4044, so a different computed rate stops the test
    // here instead of failing every case.
    ASSERT_EQ(video, 4044);
    struct Case
    {
        const char* name;
        QStringList in;
        QStringList out;
    };
    // In "example" the old b=AS lines go, both the session's 500 and the audio section's 30, while
    // b=TIAS:1000 stays. The new line follows c=, and the data channel section gets none. In the
    // next case the audio section has no c= line, so b=AS:128 directly follows its m= line.
    // "opusWithoutFmtp" shows that a missing fmtp line is not created, so stereo is not requested
    // there.
    const Case cases[] = {
        {"example",
         {"v=0", "b=AS:500", "m=audio 9 UDP/TLS/RTP/SAVPF 111 63", "c=IN IP4 0.0.0.0", "b=AS:30",
          "a=rtpmap:111 opus/48000/2", "a=rtcp-fb:111 transport-cc", "a=fmtp:111 minptime=10;useinbandfec=1",
          "m=video 9 UDP/TLS/RTP/SAVPF 102 96", "c=IN IP4 0.0.0.0", "b=TIAS:1000", "a=mid:1",
          "m=application 9 UDP/DTLS/SCTP webrtc-datachannel", "c=IN IP4 0.0.0.0"},
         {"v=0", "m=audio 9 UDP/TLS/RTP/SAVPF 111 63", "c=IN IP4 0.0.0.0", "b=AS:128",
          "a=rtpmap:111 opus/48000/2", "a=rtcp-fb:111 transport-cc",
          "a=fmtp:111 minptime=10;useinbandfec=1;stereo=1; maxaveragebitrate=128000",
          "m=video 9 UDP/TLS/RTP/SAVPF 102 96", "c=IN IP4 0.0.0.0", "b=AS:4044", "b=TIAS:1000", "a=mid:1",
          "m=application 9 UDP/DTLS/SCTP webrtc-datachannel", "c=IN IP4 0.0.0.0"}},
        // i= comes before c=, and both before b=.
        {"titleAndNoConnection",
         {"m=video 9 UDP/TLS/RTP/SAVPF 96", "i=screen", "c=IN IP4 0.0.0.0", "a=mid:0", "m=audio 9 RTP/AVP 0",
          "a=mid:1"},
         {"m=video 9 UDP/TLS/RTP/SAVPF 96", "i=screen", "c=IN IP4 0.0.0.0", "b=AS:4044", "a=mid:0",
          "m=audio 9 RTP/AVP 0", "b=AS:128", "a=mid:1"}},
        // The fmtp search ignores case; only the first matching line is extended.
        {"upperCaseFmtp",
         {"m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=rtpmap:111 opus/48000/2", "A=FMTP:111 minptime=10",
          "a=fmtp:111 x=1"},
         {"m=audio 9 UDP/TLS/RTP/SAVPF 111", "b=AS:128", "a=rtpmap:111 opus/48000/2",
          "A=FMTP:111 minptime=10;stereo=1; maxaveragebitrate=128000", "a=fmtp:111 x=1"}},
        {"opusWithoutFmtp",
         {"m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=rtpmap:111 opus/48000/2", "a=mid:0"},
         {"m=audio 9 UDP/TLS/RTP/SAVPF 111", "b=AS:128", "a=rtpmap:111 opus/48000/2", "a=mid:0"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SdpRewriting::setMaxBitrate(sdp(c.in), video), sdp(c.out)) << c.name;

    // A bandwidth taken from the remote offer replaces the computed one.
    EXPECT_EQ(SdpRewriting::setMaxBitrate(sdp({"m=video 9 RTP/AVP 96", "c=IN IP4 0.0.0.0"}), 2000),
              sdp({"m=video 9 RTP/AVP 96", "c=IN IP4 0.0.0.0", "b=AS:2000"}));
    // The line break structure survives a text without a final break.
    EXPECT_EQ(SdpRewriting::setMaxBitrate(QStringLiteral("m=video 9 RTP/AVP 96\r\nc=IN IP4 0.0.0.0"), 1),
              QStringLiteral("m=video 9 RTP/AVP 96\r\nc=IN IP4 0.0.0.0\r\nb=AS:1"));
}

// The check for "modified:" shows that the description was logged at all; without it, an empty log
// would also pass the check that the password is absent. The line itself stays in the log with its
// value masked.
TEST(SdpRewriting, LoggedDescriptionHidesTheIcePassword)
{
    LogCapture log;
    SdpRewriting::setMaxBitrate(sdp({"m=audio 9 RTP/AVP 0", "a=ice-ufrag:abcd", "a=ice-pwd:s3cretPassw0rdValue"}), 1);
    EXPECT_TRUE(log.contains("modified:"));
    EXPECT_FALSE(log.contains("s3cretPassw0rdValue"));
    EXPECT_TRUE(log.contains("a=ice-pwd:***"));
}

namespace {

// Returns an empty string when the file cannot be opened, which the tests that depend on the
// content assert against. The directory is a string literal supplied at compile time.
QString fixture(const char* name)
{
    QFile file(QStringLiteral(LUMARO_RTC_FIXTURES "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The fixture files must be stored with plain LF ends: a file that already had CR LF would
    // come out with CR CR LF.
    return QString::fromUtf8(file.readAll()).replace(QLatin1String("\n"), QLatin1String("\r\n"));
}

} // namespace

// Chromium's offer with two video sections of one payload list: each section
// starts with its own H.264 payload types, keeps every number exactly once,
// and nothing else changes.
TEST(SdpRewriting, CapturedChromiumOfferWithTwoVideoSections)
{
    const QString offer = fixture("chromium-two-video-offer.sdp");
    ASSERT_FALSE(offer.isEmpty());
    const QString rewritten = SdpRewriting::putH264First(offer, true);
    // Captures only the payload numbers of a video line, up to its CR LF, so the lists can be
    // compared apart from port and protocol.
    const QRegularExpression videoLine("m=video \\d+ [A-Z/]+ ([\\d ]+)\r\n");
    QStringList before;
    for (auto it = videoLine.globalMatch(offer); it.hasNext();)
        before << it.next().captured(1);
    QStringList after;
    for (auto it = videoLine.globalMatch(rewritten); it.hasNext();)
        after << it.next().captured(1);
    ASSERT_EQ(before.size(), 2);
    ASSERT_EQ(after.size(), 2);
    // Equal lists let the loop below use the first section's list as the reference for both.
    EXPECT_EQ(before.at(0), before.at(1));
    QStringList h264;
    // Both sections map the same numbers, so duplicates are skipped. The size of this list is the
    // boundary index in the loop below and would be too large if a number were counted twice.
    for (auto it = QRegularExpression("a=rtpmap:(\\d+) H264/90000").globalMatch(offer); it.hasNext();) {
        const QString type = it.next().captured(1);
        if (!h264.contains(type))
            h264 << type;
    }
    ASSERT_FALSE(h264.isEmpty());
    for (const QString& line : after) {
        QStringList types = line.split(' ');
        // A type must be H.264 exactly when its index is below the number of H.264 types. With two
        // of them, indexes 0 and 1 have to be H.264 and index 2 onwards must not be.
        for (int i = 0; i < types.size(); ++i)
            EXPECT_EQ(h264.contains(types.at(i)), i < h264.size()) << line.toStdString();
        QStringList sortedAfter = types;
        QStringList sortedBefore = before.first().split(' ');
        sortedAfter.sort();
        sortedBefore.sort();
        // Equal sorted lists mean that no number was lost, added or doubled. The sort is by text,
        // not by value, which does not matter as both sides use it.
        EXPECT_EQ(sortedAfter, sortedBefore);
    }
    QString unchanged = rewritten;
    // With the video lines cut out of both texts, the rest has to match character for character.
    unchanged.replace(QRegularExpression("m=video [^\r]*\r\n"), QString());
    QString original = offer;
    original.replace(QRegularExpression("m=video [^\r]*\r\n"), QString());
    EXPECT_EQ(unchanged, original);
}

// What two webrtcbin peers sent each other (already rewritten): rewriting
// it again changes nothing, so the bandwidth lines are never doubled.
TEST(SdpRewriting, CapturedWebrtcbinDescriptionsAreFixedPoints)
{
    for (const char* name : {"webrtcbin-offer.sdp", "webrtcbin-answer.sdp"}) {
        const QString sent = fixture(name);
        ASSERT_FALSE(sent.isEmpty()) << name;
        // The rate passed here has to be the one already in the captured text: setMaxBitrate
        // removes the old b=AS line and inserts its own, so another number would make the result
        // differ from the input.
        EXPECT_EQ(SdpRewriting::setMaxBitrate(SdpRewriting::putH264First(sent, true), 4044), sent) << name;
        EXPECT_EQ(sent.count("b=AS:"), 1) << name;
    }
}

// An answer keeps its transport's DTLS role: every section's setup line is
// set, nothing else changes; the role read back is the first section's.
TEST(SdpRewriting, DtlsSetupIsReadAndSetInEverySection)
{
    // A case's setup is the role to write and readBack is what dtlsSetup returns from the
    // rewritten text, not from the input.
    struct Case
    {
        const char* name;
        QStringList in;
        QString setup;
        QStringList out;
        QString readBack;
    };
    const QStringList bundled = {"v=0", "m=video 9 UDP/TLS/RTP/SAVPF 96", "a=setup:active", "a=mid:0",
                                 "m=application 9 UDP/DTLS/SCTP webrtc-datachannel", "a=setup:active", "a=mid:1"};
    const QStringList passive = {"v=0", "m=video 9 UDP/TLS/RTP/SAVPF 96", "a=setup:passive", "a=mid:0",
                                 "m=application 9 UDP/DTLS/SCTP webrtc-datachannel", "a=setup:passive", "a=mid:1"};
    const QStringList none = {"v=0", "m=video 9 UDP/TLS/RTP/SAVPF 96", "a=mid:0"};
    const QStringList actpass = {"v=0", "m=video 9 UDP/TLS/RTP/SAVPF 96", "a=setup:actpass", "a=mid:0"};
    // The bundled cases have a setup line in both sections, so changing only the first would fail
    // the comparison. "noSetupLine" shows that no line is inserted where none exists, and that
    // reading such a description gives an empty string.
    const Case cases[] = {
        {"toPassive", bundled, "passive", passive, "passive"},
        {"alreadyPassive", passive, "passive", passive, "passive"},
        {"backToActive", passive, "active", bundled, "active"},
        {"noSetupLine", none, "passive", none, ""},
        {"offerReadsActpass", actpass, "actpass", actpass, "actpass"},
    };
    for (const Case& c : cases) {
        const QString rewritten = SdpRewriting::setDtlsSetup(sdp(c.in), c.setup);
        EXPECT_EQ(rewritten, sdp(c.out)) << c.name;
        EXPECT_EQ(SdpRewriting::dtlsSetup(rewritten), c.readBack) << c.name;
    }
    // Here the role is read from a captured offer without setting it first.
    EXPECT_EQ(SdpRewriting::dtlsSetup(fixture("chromium-two-video-offer.sdp")), "actpass");
}

// The colour-space extension is agreed in each video section that offered it,
// with the offer's id, at the end of that section; other sections, offers
// without it and ids the answer already gives another extension stay as they are.
TEST(SdpRewriting, ColourSpaceExtensionIsAgreedWhereOffered)
{
    const QString colour = QStringLiteral("a=extmap:8 ") + QLatin1String(SdpRewriting::kColourSpaceUri);
    const QStringList audio = {"m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=mid:0", "a=rtpmap:111 OPUS/48000/2"};
    const QStringList video = {"m=video 9 UDP/TLS/RTP/SAVPF 96", "a=mid:1", "a=rtpmap:96 VP8/90000"};
    const QStringList screen = {"m=video 9 UDP/TLS/RTP/SAVPF 96", "a=mid:2", "a=rtpmap:96 VP8/90000"};
    const QStringList data = {"m=application 9 UDP/DTLS/SCTP webrtc-datachannel", "a=mid:3"};
    // The offer also carries lines the answer lacks: a session-level attribute, an audio extension
    // and a second video extension with id 4. None of them may be copied across; only the
    // colour-space line is.
    const QStringList offered = QStringList {"v=0", "a=extmap-allow-mixed"} + audio
        + QStringList {"a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level"} + video
        + QStringList {"a=extmap:4 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01", colour}
        + screen + QStringList {colour} + data;
    const QString answer = sdp(QStringList {"v=0"} + audio + video + screen + data);
    const QString agreed = sdp(QStringList {"v=0"} + audio + video + QStringList {colour} + screen
                               + QStringList {colour} + data);
    // Both video sections gain the line after their last attribute, directly before the next m=
    // line.
    EXPECT_EQ(SdpRewriting::acceptColourSpace(answer, sdp(offered)), agreed);
    // A second pass finds the extension already agreed and must not add it again.
    EXPECT_EQ(SdpRewriting::acceptColourSpace(agreed, sdp(offered)), agreed);
    // The answer stands in for an offer without the extension, so nothing is there to agree.
    EXPECT_EQ(SdpRewriting::acceptColourSpace(answer, answer), answer);
    // The answer's video section already uses id 8 for another extension. Adding the colour space
    // under 8 would give one id two meanings, so the line is left out.
    const QString taken = sdp(QStringList {"v=0"} + audio + video
                              + QStringList {"a=extmap:8 urn:ietf:params:rtp-hdrext:sdes:mid"});
    EXPECT_EQ(SdpRewriting::acceptColourSpace(taken, sdp(QStringList {"v=0"} + audio + video + QStringList {colour})),
              taken);
}

// Transport-wide sequence numbers are agreed in each video section that
// offered them, with the offer's id, beside the colour-space extension; audio
// sections and an id the answer gives another extension stay as they are.
TEST(SdpRewriting, TransportWideCcIsAgreedInVideoSectionsWhereOffered)
{
    const QString twcc = QStringLiteral("a=extmap:3 ") + QLatin1String(SdpRewriting::kTransportWideCcUri);
    const QString colour = QStringLiteral("a=extmap:8 ") + QLatin1String(SdpRewriting::kColourSpaceUri);
    const QStringList audio = {"m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=mid:0", "a=rtpmap:111 OPUS/48000/2"};
    const QStringList video = {"m=video 9 UDP/TLS/RTP/SAVPF 96", "a=mid:1", "a=rtpmap:96 VP8/90000",
                               "a=rtcp-fb:96 transport-cc"};
    const QStringList data = {"m=application 9 UDP/DTLS/SCTP webrtc-datachannel", "a=mid:2"};
    // The audio section offers the extension too, but the expected answer has it only under video.
    const QString offer = sdp(QStringList {"v=0"} + audio + QStringList {twcc} + video + QStringList {twcc, colour}
                              + data);
    const QString answer = sdp(QStringList {"v=0"} + audio + video + data);
    // The offered colour-space line is not taken along: each accept function adds only its own
    // extension.
    const QString agreed = sdp(QStringList {"v=0"} + audio + video + QStringList {twcc} + data);
    EXPECT_EQ(SdpRewriting::acceptTransportWideCc(answer, offer), agreed);
    EXPECT_EQ(SdpRewriting::acceptTransportWideCc(agreed, offer), agreed);
    // Both functions append at the end of the section, so the order of the calls decides the order
    // of the lines: transport-wide first, then colour space.
    EXPECT_EQ(SdpRewriting::acceptColourSpace(SdpRewriting::acceptTransportWideCc(answer, offer), offer),
              sdp(QStringList {"v=0"} + audio + video + QStringList {twcc, colour} + data));
    // Id 3 is in use in the answer's video section, so the offered line is not added even though
    // its URI is absent.
    const QString taken = sdp(QStringList {"v=0"} + audio + video + QStringList {"a=extmap:3 urn:ietf:params:rtp-hdrext:sdes:mid"});
    EXPECT_EQ(SdpRewriting::acceptTransportWideCc(taken, offer), taken);
}

// Sections the offer rejected are rejected in the answer and leave its bundle
// group, whichever place they hold in it; a group left empty goes. A port-0
// section marked bundle-only is bundled, not rejected.
TEST(SdpRewriting, SectionsRejectedInTheOfferAreRejectedAndUnbundledInTheAnswer)
{
    // Offered and answered hold one entry per section. Group is the answer's bundle group before
    // the call and out is the one expected after it, with an empty string meaning no group line.
    struct Case
    {
        const char* name;
        QStringList offered; // each section's port, "b" for port 0 with bundle-only
        QString group;
        QStringList answered;
        QString out;
    };
    // In "middle" section 1 is offered with port 0, so its port in the answer becomes 0 and "0 1
    // 2" shrinks to "0 2". In "alreadyRejected" the group lacks 1 from the start and must come
    // through unchanged. In "bundleOnly" the ports are 0 as well, yet the answer keeps 9 in all
    // three sections and the whole group.
    const Case cases[] = {
        {"noneRejected", {"9", "9", "9"}, "0 1 2", {"9", "9", "9"}, "0 1 2"},
        {"middle", {"9", "0", "9"}, "0 1 2", {"9", "0", "9"}, "0 2"},
        {"firstAndLast", {"0", "9", "0"}, "0 1 2", {"0", "9", "0"}, "1"},
        {"alreadyRejected", {"9", "0", "9"}, "0 2", {"9", "0", "9"}, "0 2"},
        {"allRejected", {"0", "0", "0"}, "0 1 2", {"0", "0", "0"}, ""},
        {"bundleOnly", {"9", "b", "b"}, "0 1 2", {"9", "9", "9"}, "0 1 2"},
    };
    // Builds offers and answers of the same shape, with each section's index as its mid so that
    // the group strings can name sections by position. Only the direction differs: the answer's
    // a=inactive has to survive the rewrite.
    const auto description = [](const QStringList& ports, const QString& group, bool answer) {
        QStringList lines = {"v=0", "t=0 0"};
        if (!group.isEmpty())
            lines << "a=group:BUNDLE " + group;
        for (int i = 0; i < ports.size(); ++i) {
            const QString port = ports.at(i) == "b" ? "0" : ports.at(i);
            lines << QStringLiteral("m=video %1 UDP/TLS/RTP/SAVPF 96").arg(port);
            if (ports.at(i) == "b")
                lines << "a=bundle-only";
            lines << QStringLiteral("a=mid:%1").arg(i) << (answer ? "a=inactive" : "a=sendonly");
        }
        return sdp(lines);
    };
    for (const Case& c : cases) {
        const QString offer = description(c.offered, "0 1 2", false);
        // The answer starts with port 9 in every section, so any 0 in the result was put there by
        // the call.
        const QString answer = description({"9", "9", "9"}, c.group, true);
        EXPECT_EQ(SdpRewriting::rejectAsOffered(answer, offer), description(c.answered, c.out, true)) << c.name;
    }
    // A mid that only starts like a rejected one stays.
    const QString offer = sdp({"v=0", "m=video 0 UDP/TLS/RTP/SAVPF 96", "a=mid:1", "m=video 9 UDP/TLS/RTP/SAVPF 96",
                               "a=mid:10"});
    // The offer has no group line here, so the rejection is derived from its port 0 alone.
    // Removing "1" as plain text would also damage "10"; the group has to be compared mid by mid.
    const QString answer = sdp({"v=0", "a=group:BUNDLE 1 10", "m=video 9 UDP/TLS/RTP/SAVPF 96", "a=mid:1",
                                "m=video 9 UDP/TLS/RTP/SAVPF 96", "a=mid:10"});
    EXPECT_EQ(SdpRewriting::rejectAsOffered(answer, offer),
              sdp({"v=0", "a=group:BUNDLE 10", "m=video 0 UDP/TLS/RTP/SAVPF 96", "a=mid:1",
                   "m=video 9 UDP/TLS/RTP/SAVPF 96", "a=mid:10"}));
    // webrtcbin's own offer bundles its second section with port 0.
    EXPECT_EQ(SdpRewriting::rejectAsOffered(fixture("webrtcbin-answer.sdp"), fixture("webrtcbin-offer.sdp")),
              fixture("webrtcbin-answer.sdp"));
}

// A description whose line ends XML turned into LF gets CR LF back, mixed
// ones too; one with CR LF stays as it is, and reads as such.
TEST(SdpRewriting, LineEndsBecomeCrLf)
{
    const QString crlf = sdp({"v=0", "m=video 9 UDP/TLS/RTP/SAVPF 96", "a=setup:active", "a=mid:0"});
    QString lf = crlf;
    lf.replace("\r\n", "\n");
    // Only one line loses its CR. Simply replacing every LF with CR LF would give the untouched
    // lines a second CR.
    QString mixed = crlf;
    mixed.replace("a=setup:active\r\n", "a=setup:active\n");
    for (const QString& in : {crlf, lf, mixed}) {
        const QString out = SdpRewriting::withCrLf(in);
        EXPECT_EQ(out, crlf) << in.toStdString();
        // Comparing the value exactly shows that no part of a line end sticks to it.
        EXPECT_EQ(SdpRewriting::dtlsSetup(out), "active");
    }
    // Empty input stays empty and does not gain a line break.
    EXPECT_EQ(SdpRewriting::withCrLf(QString()), QString());
}
