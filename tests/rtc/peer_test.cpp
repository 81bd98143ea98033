/*
 * Tests Peer as the answering side of a call with a browser page, plus its handling of unreadable
 * descriptions and its static text helpers. In the page tests, startPeerCall builds the peer and
 * links its signals to the messenger, then opens the page. The page's offer passes through an
 * optional munger into the peer, while the answer and candidates go back the same way and decoded
 * video ends in the fixture's source. Tests poll with waitFor, because negotiation, decoding and
 * closing complete some time after the call that starts them.
 */
#include "interopcallfixture.h"
#include "rtc/peer.h"
#include "generatedsource.h"
#include "rtc/videosource.h"

#include <QSignalSpy>


#include <gst/gst.h>

using namespace qvrtc;

namespace {

// The page's call answered by the peer itself, signalled through the real
// local messenger; the offer can be changed on its way in.
class PeerCall : public ChromiumInterop
{
protected:
    // The sink is taken off while both the peer and source still exist, then the peer goes before
    // the base fixture is torn down. callee is null if the test never got as far as creating it.
    void TearDown() override
    {
        if (callee)
            callee->removeRemoteVideoSink(screen, &source);
        callee.reset();
        ChromiumInterop::TearDown();
    }

    // The handlers are connected before openPage, so an early offer finds a receiver. Tests can
    // use callee once this returns, but the call itself is still being negotiated then.
    void startPeerCall(QUrlQuery query, std::function<QString(const QString&)> offerMunger = {})
    {
        callee = std::make_unique<Peer>(PeerConfig(), IceServers());
        ASSERT_NE(callee->pipeline(), nullptr);
        InteropAnswerer::addLoopbackAddress(callee->pipeline()->webrtcbin());

        const QString uid = pageUid();
        auto toPage = pageSender(uid);
        // With messenger as context object, the lambda runs in the messenger's thread and the
        // connection ends with either object. Each local description is recorded in sent before it
        // goes out, which lets tests count the negotiations.
        QObject::connect(callee.get(), &Peer::sdpCreated, messenger.get(),
                         [this, toPage](const QString& type, const QString& sdp) {
                             sent << sdp;
                             toPage({{"type", type}, {"sdp", sdp}});
                         });
        QObject::connect(callee.get(), &Peer::iceAdded, messenger.get(),
                         [toPage](const QString& mid, int mline, const QString& candidate) {
                             // The label is the index of a media section, so 0 is valid and a
                             // negative value has nothing to point at.
                             if (mline >= 0)
                                 toPage({{"type", "candidate"}, {"label", mline}, {"id", mid}, {"candidate", candidate}});
                         });
        QObject::connect(messenger.get(), &MessengerInterface::received, messenger.get(),
                         [this, uid, offerMunger](const QJsonValue& value) {
                             const QJsonObject message = value.toObject();
                             // Other traffic on the same messenger is ignored; the uid is the one
                             // openPage receives below.
                             if (message.value("subject") != "negotiating" || message.value("from") != uid)
                                 return;
                             if (message.value("type") == "offer") {
                                 QString sdp = message.value("sdp").toString();
                                 // The Call learns the stream ids from the signalling.
                                 const QRegularExpressionMatch msid
                                     = QRegularExpression("a=msid:(\\S+) (\\S+)").match(sdp);
                                 // For "a=msid:s1 t1" the stream is s1 and the track t1, so the
                                 // captures are used in reverse order. The match stops at the
                                 // first msid line of the offer. Name and sink are registered
                                 // before the description is applied, so they are known by the
                                 // time the track appears.
                                 screen = TrackConfig(TrackType::Screen, "screen");
                                 screen.setUuid(msid.captured(2));
                                 screen.setMediaStreamId(msid.captured(1));
                                 callee->setRemoteTrackUuid("screen", msid.captured(2), msid.captured(1));
                                 callee->addRemoteVideoSink(screen, &source);
                                 // The munger changes what the peer negotiates, while the ids
                                 // above come from the offer as the page sent it.
                                 callee->setRemoteDescription("offer", offerMunger ? offerMunger(sdp) : sdp);
                             } else if (message.value("type") == "candidate") {
                                 // Candidates are passed on without waiting for the offer to be
                                 // applied; the peer keeps early ones itself.
                                 callee->addIceCandidate(message.value("id").toString(), message.value("label").toInt(),
                                                         message.value("candidate").toString());
                             }
                         });
        openPage(query, uid);
    }

    std::string pageReport() { return ("page:\n" + peer->output()).toStdString(); }

    // Declared ahead of callee, so it is destroyed after the peer that delivers frames to it.
    VideoSource source;
    TrackConfig screen;
    std::unique_ptr<Peer> callee;
    QStringList sent;
};

} // namespace

TEST_F(PeerCall, CalleeReachesConnectedWithTheRewrittenAnswerAndDecodesVideo)
{
    LogCapture log;
    QSignalSpy frames(&source, &VideoSource::frameStats);
    QUrlQuery query;
    // The page is asked for VP8 on purpose: H264 in its statistics further down then shows that
    // the peer's choice won.
    query.addQueryItem("codec", "VP8");
    query.addQueryItem("audio", "1");
    startPeerCall(query);
    QSignalSpy tracks(callee.get(), &Peer::remoteTrackAdded);
    ASSERT_TRUE(waitFor([&] { return callee->state() == Peer::Connected; }, kCallDeadlineMs)) << pageReport();
    ASSERT_EQ(sent.size(), 1);
    const QString answer = sent.first();
    // H.264 was put first in the offer, so it is the codec; the answer is rewritten.
    EXPECT_TRUE(answer.contains(QRegularExpression("m=video [^\r]*\r\nc=IN IP4 [^\r]*\r\nb=AS:4044\r\n")))
        << answer.toStdString();
    // The bandwidth line must directly follow the connection line of its own section; [^\r]* keeps
    // the match from running over into another line.
    EXPECT_TRUE(answer.contains(QRegularExpression("m=audio [^\r]*\r\nc=IN IP4 [^\r]*\r\nb=AS:128\r\n")))
        << answer.toStdString();
    EXPECT_TRUE(answer.contains("stereo=1; maxaveragebitrate=128000")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("a=setup:active")) << answer.toStdString();
    // The page's candidates came while the offer was being answered.
    EXPECT_TRUE(log.contains("Storing ice we don't have a remote SDP"));
    ASSERT_TRUE(waitFor([&] { return !peer->events("answer-applied").isEmpty(); }, kCallDeadlineMs)) << pageReport();
    EXPECT_EQ(peer->events("answer-applied").first().value("bandwidth").toArray().size(), 2) << pageReport();

    ASSERT_TRUE(waitFor([&] { return frames.count() > 0; }, kCallDeadlineMs)) << pageReport();
    EXPECT_EQ(pageStats().value("codec").toString(), "video/H264") << pageReport();
    ASSERT_TRUE(waitFor([&] { return tracks.count() > 0; }, kCallDeadlineMs));
    EXPECT_EQ(tracks.first().at(0).toString(), "screen");
    EXPECT_EQ(tracks.first().at(1).toString(), "video");

    // Reports of the incoming track: codec, counters and the decoder's name.
    QSignalSpy reports(callee.get(), &Peer::remoteReportCompleted);
    callee->requestRemoteStats();
    ASSERT_TRUE(waitFor([&] { return reports.count() > 0; }, kCallDeadlineMs));
    EXPECT_EQ(reports.first().at(0).toString(), "screen");
    const QString report = reports.first().at(1).toString();
    // The leading [1-9] rejects zero counters: "bytesReceived: 1500" matches, "bytesReceived: 0"
    // does not.
    EXPECT_TRUE(report.contains(QRegularExpression("bytesReceived: [1-9]\\d* \\| bitrate\\(kbps\\): [1-9]")))
        << report.toStdString();
    EXPECT_TRUE(report.contains("decoderImplementation: HardwareVideoDecoder")) << report.toStdString();

    // The remote hangs up; webrtcbin says nothing, so close ends the peer.
    peer->command("close");
    QSignalSpy changes(callee.get(), &Peer::stateChanged);
    callee->close();
    callee->close();
    ASSERT_TRUE(waitFor([&] { return callee->state() == Peer::Closed; }, kCallDeadlineMs));
    callee->close();
    // Three close calls are made, two in a row and one after Closed is reached; the line is
    // awaited twice, for the repeats.
    EXPECT_TRUE(log.waitForCount("PeerConnection was closed previously. Current state:", 2, std::chrono::seconds(30)));
}

// A forged certificate fingerprint in the offer: DTLS completes with the
// real certificate, the comparison fails and the call ends.
TEST_F(PeerCall, MungedFingerprintEndsTheCall)
{
    LogCapture log;
    QUrlQuery query;
    query.addQueryItem("codec", "H264");
    startPeerCall(query, [](QString sdp) {
        // Group 1 keeps the attribute and hash name, and the hex pairs are swapped for 32 zero
        // pairs, the length of a SHA-256 digest. The line stays well formed, so parsing succeeds
        // and the comparison is what fails.
        const QRegularExpression fingerprint("(a=fingerprint:sha-256 )[0-9A-Fa-f:]+");
        QStringList zeros;
        for (int i = 0; i < 32; ++i)
            zeros << "00";
        // The replacement text starts with \100, but with a single group in the pattern Qt reads
        // \1 followed by literal zeros. Ten groups or more would change that reading.
        return sdp.replace(fingerprint, "\\1" + zeros.join(':'));
    });
    // Either state counts, since a failed peer may already have moved on to Closed between two
    // polls.
    ASSERT_TRUE(waitFor([&] { return callee->state() == Peer::Failed || callee->state() == Peer::Closed; },
                        kCallDeadlineMs))
        << pageReport();
    EXPECT_TRUE(log.contains("The DTLS certificate of the remote does not match its SDP fingerprint"));
    EXPECT_NE(callee->state(), Peer::Connected);
}

// Its negotiation message was answered at once; the call must still end.
TEST(PeerAlone, AnUnreadableRemoteDescriptionEndsThePeer)
{
    // There is no fixture here to start the engine, and an earlier test may have left it stopped.
    if (WebRTCCore::instance()->status() == WebRTCCore::Stopped)
        WebRTCCore::instance()->init();
    // The first text is no SDP at all; the second has valid session lines but no media section to
    // answer.
    for (const char* sdp : {"not a description", "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"}) {
        Peer callee {PeerConfig(), IceServers()};
        ASSERT_NE(callee.pipeline(), nullptr);
        callee.setRemoteDescription("offer", sdp);
        EXPECT_TRUE(waitFor([&] { return callee.state() == Peer::Failed || callee.state() == Peer::Closed; },
                            kCallDeadlineMs))
            << sdp;
    }
}

// GStreamer numbers these states differently, so a plain cast would not do: its CLOSED is 1 and
// becomes 5, its HAVE_LOCAL_OFFER is 2 and becomes 1.
TEST(PeerHelpers, SignalingStatesRenumbered)
{
    const std::pair<GstWebRTCSignalingState, int> table[] = {
        {GST_WEBRTC_SIGNALING_STATE_STABLE, 0},
        {GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_OFFER, 1},
        {GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_PRANSWER, 2},
        {GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_OFFER, 3},
        {GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_PRANSWER, 4},
        {GST_WEBRTC_SIGNALING_STATE_CLOSED, 5},
    };
    for (const auto& row : table)
        EXPECT_EQ(Peer::signalingStateFromGst(row.first), row.second) << row.first;
}

TEST(PeerHelpers, VideoBandwidthAndFingerprints)
{
    // The audio section's 64 comes first and must be skipped in favour of the video section's
    // 2000. Without a video section the result is 0, not the audio value.
    EXPECT_EQ(Peer::videoBandwidth("m=audio 9 X 0\r\nb=AS:64\r\nm=video 9 X 96\r\nc=IN IP4 0.0.0.0\r\nb=AS:2000\r\n"),
              2000);
    EXPECT_EQ(Peer::videoBandwidth("m=audio 9 X 0\r\nb=AS:64\r\n"), 0);
    // Both helpers give upper-case pairs joined by colons, so an SDP fingerprint and a certificate
    // digest can be compared as plain strings whatever case the remote used.
    EXPECT_EQ(Peer::sdpFingerprint("v=0\r\na=fingerprint:sha-256 ab:CD:01\r\n"), "AB:CD:01");
    EXPECT_EQ(Peer::certificateFingerprint("-----BEGIN CERTIFICATE-----\nAAEC\n-----END CERTIFICATE-----\n"),
              "AE:4B:32:80:E5:6E:2F:AF:83:F4:14:A6:E3:DA:BE:9D:5F:BE:18:97:65:44:C0:5F:ED:12:1A:CC:B8:5B:53:FC");
    EXPECT_TRUE(Peer::certificateFingerprint("not pem!").isEmpty());
}

// The page offers two video tracks: two video sections with the same payload
// list, each in the browser's order (VP8 first). Each section gets its own
// H.264 payload types in front, and Chromium takes the answer.
TEST_F(PeerCall, TwoVideoSectionsAreEachReorderedAndAccepted)
{
    QUrlQuery query;
    query.addQueryItem("videos", "2");
    QStringList offers;
    // This munger returns the offer unchanged and serves to record it.
    startPeerCall(query, [&offers](const QString& sdp) {
        offers << sdp;
        return sdp;
    });
    // Kept for the rewriting fixtures when asked to.
    if (!qEnvironmentVariableIsEmpty("LUMARO_CAPTURE_SDP")) {
        // The offer is recorded before it reaches the peer, so the list has an entry by the time
        // an answer is created.
        QObject::connect(callee.get(), &Peer::sdpCreated, messenger.get(), [&offers](const QString&, const QString&) {
            QFile file(qEnvironmentVariable("LUMARO_CAPTURE_SDP") + "/chromium-two-video-offer.sdp");
            if (file.open(QIODevice::WriteOnly))
                file.write(offers.first().toUtf8());
        });
    }
    ASSERT_TRUE(waitFor([&] { return callee->state() == Peer::Connected; }, kCallDeadlineMs)) << pageReport();
    ASSERT_TRUE(waitFor([&] { return !peer->events("answer-applied").isEmpty(); }, kCallDeadlineMs))
        << pageReport();
    EXPECT_TRUE(peer->events("negotiation-error").isEmpty()) << pageReport();
    ASSERT_EQ(offers.size(), 1);
    ASSERT_EQ(sent.size(), 1);

    // Captures the payload list: "m=video 9 UDP/TLS/RTP/SAVPF 96 97" gives "96 97".
    const QRegularExpression videoLine("m=video \\d+ [A-Z/]+ ([\\d ]+)\r\n");
    QStringList offered;
    for (auto it = videoLine.globalMatch(offers.first()); it.hasNext();)
        offered << it.next().captured(1);
    ASSERT_EQ(offered.size(), 2) << offers.first().toStdString();
    EXPECT_EQ(offered.at(0), offered.at(1)) << "the page's sections share one payload list";
    // Guards the premise: had the page put H.264 first, the answer check below would pass without
    // any reordering.
    EXPECT_FALSE(offers.first().contains(QRegularExpression("a=rtpmap:" + offered.at(0).section(' ', 0, 0) + " H264/")))
        << "the page does not put H.264 first";

    const QString answer = sent.first();
    int sections = 0;
    for (auto it = videoLine.globalMatch(answer); it.hasNext(); ++sections) {
        const QStringList types = it.next().captured(1).split(' ');
        // A set drops repeats, so "96 97 96" has three entries against two and fails: moving a
        // type to the front must not leave its old entry behind.
        EXPECT_EQ(types.size(), types.toSet().size()) << answer.toStdString();
        EXPECT_TRUE(answer.contains(QRegularExpression("a=rtpmap:" + types.first() + " H264/90000")))
            << answer.toStdString();
    }
    // Also catches an answer without a matching video line, for which the loop would check
    // nothing.
    EXPECT_EQ(sections, 2) << answer.toStdString();
}

// webrtcbin cannot make an offer on a connection it answered ("Could not
// reuse transceiver"): a track the receiver adds to a client's call is
// refused, logged, and the call goes on.
TEST_F(PeerCall, RefusedReofferKeepsTheCall)
{
    LogCapture log;
    WebRTCCore::instance()->setScreenSourceFactory(
        [](const VideoDevice&) { return std::make_shared<GeneratedSource>(); });
    QSignalSpy frames(&source, &VideoSource::frameStats);
    QUrlQuery query;
    query.addQueryItem("codec", "H264");
    startPeerCall(query);
    ASSERT_TRUE(waitFor([&] { return callee->state() == Peer::Connected; }, kCallDeadlineMs)) << pageReport();
    ASSERT_TRUE(waitFor([&] { return frames.count() > 0; }, kCallDeadlineMs)) << pageReport();

    callee->processActions({TrackAction(TrackAction::ADD, TrackConfig(TrackType::Screen, "screenAD"), "stream")});
    ASSERT_TRUE(waitFor([&] { return log.contains("The offer is refused, the call goes on"); }, kCallDeadlineMs))
        << log.lines().join('\n').toStdString();
    // Long enough for a close to show, if there were one.
    const int before = frames.count();
    // The condition never holds, so this waits the full three seconds and its result is of no
    // interest.
    waitFor([] { return false; }, 3000);
    EXPECT_EQ(callee->state(), Peer::Connected);
    // The state alone could stay Connected on a stalled call; new frames show that media still
    // flows.
    EXPECT_GT(frames.count(), before);
    EXPECT_FALSE(log.contains("Closing the peer"));
    // Still just the first answer: the refused offer never reached the page.
    EXPECT_EQ(sent.size(), 1);
    // The engine is a singleton, so the factory would otherwise carry over into later tests.
    WebRTCCore::instance()->setScreenSourceFactory({});
}
