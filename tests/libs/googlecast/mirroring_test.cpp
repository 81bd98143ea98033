// Launch, OFFER/ANSWER, STOP and the channel's silence rules against the
// server started through the public API, inside the avahi rig, with a Node
// sender (castv2-client and raw castv2) and a host that records its calls.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "libs/googlecast/RembrelServer.h"
#include "libs/googlecast/public/RembrelApi.h"
#include "tests/libs/googlecast/apitest.h"
#include "tests/libs/googlecast/hostdouble.h"
#include "tests/support/runcommand.h"

using namespace orvanti::rembrel::sdk;
using lumaro_test::RunCommand;

namespace {

// Runs a Node sender script in one of four modes (launch, offer, silent, nopong) against the
// server in this process, then checks the lines it printed. The server's calls into the host land
// in RecordingHost, which keeps them as short strings in call order behind a mutex, because they
// may arrive on other threads than the test's. Output is compared by line count first and then by
// exact text, prefix or numeric range. The offer test also places the script's time stamps on
// either side of the host's drop time, so both have to come from the same wall clock.
constexpr int kHeldPort = 54028;

// Uses the system clock, not a steady one, because the value is compared with stamps printed by
// the Node process, and a steady clock's zero point means nothing outside its own process.
int64_t WallMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The host side of one sender: real buffers, handed back at once; every
// call is recorded in order.
class RecordingHost : public RembrelInterface, public casttest::QuietConnection {
public:
    // The host doubles as its own connection object, so calls made on the connection land in the
    // same event list as calls made on the host, in one common order.
    RembrelConnectionInterface* CBClientJoin(const std::string&, const std::wstring&, const std::string&) override
    {
        Record("join");
        return this;
    }
    // The two pauses put at least 300 ms on both sides of dropMs. A message sent before this call
    // is stamped clearly earlier, and one sent after it returns clearly later, despite scheduling
    // noise.
    void CBClientDrop(RembrelConnectionInterface*) override
    {
        // Leaves room to tell the STOP's two channel messages apart from the drop.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Must come before the lock below: Record takes the same non-recursive mutex, so calling
        // it with the lock held would deadlock.
        Record("drop");
        std::lock_guard<std::mutex> lock(mutex_);
        dropMs = WallMs();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // The enum goes into the text as its number, which is why the expected lists hold entries such
    // as "initVideo 0".
    void CBInitVideo(bool, RembrelInterfaceVideoDataType_ type, int, int) override
    {
        Record("initVideo " + std::to_string(type));
    }
    void CBInitAudio(bool, RembrelInterfaceAudioDataType_ type, int, int, int, int) override
    {
        Record("initAudio " + std::to_string(type));
    }
    void CBDeInitVideo(bool, RembrelInterfaceVideoDataType_ type) override
    {
        Record("deinitVideo " + std::to_string(type));
    }
    void CBDeInitAudio(bool, RembrelInterfaceAudioDataType_ type) override
    {
        Record("deinitAudio " + std::to_string(type));
    }
    // Allocation is not recorded, so the number of buffer requests has no effect on the event
    // comparison.
    int CBAllocateVideo(const CBVideoDataStruct_ d, int count, std::vector<RembrelFrameBuffer*>& buffers) override
    {
        return buffers_.Allocate(d.size, count, buffers);
    }
    int CBAllocateAudio(const CBAudioDataStruct_ d, int count, std::vector<RembrelFrameBuffer*>& buffers) override
    {
        return buffers_.Allocate(d.size, count, buffers);
    }
    int CBReceiveVideo(RembrelFrameBuffer* b, bool) override
    {
        // The buffer's fields are read before the buffer is handed back, since its owner may reuse
        // it from then on.
        Record("video " + std::to_string(b->dataType));
        b->owner->VideoFrameComplete(b);
        return 0;
    }
    int CBReceiveAudio(RembrelFrameBuffer* b, bool) override
    {
        // Gives data type, sample rate and channel count, as in "audio 18 48000 2". The last two
        // fields are shared with video, where they hold width and height.
        Record("audio " + std::to_string(b->dataType) + " " + std::to_string(b->sampleRateOrWidth) + " "
               + std::to_string(b->channelsOrHeight));
        b->owner->AudioFrameComplete(b);
        return 0;
    }
    // No expected list contains a free event, so a free call that arrives before the comparison
    // makes the offer test fail.
    void CBFreeVideo(std::vector<RembrelFrameBuffer*>&) override { Record("freeVideo"); }
    void CBFreeAudio(std::vector<RembrelFrameBuffer*>&) override { Record("freeAudio"); }
    void CBNotify(RembrelIntefaceNotifyType_ type) override { Record("notify " + std::to_string(type)); }

    // Returns a copy made under the lock, so the test can compare it while callbacks may still
    // append.
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // Stays 0 until the first drop. With several sessions it gives the latest drop, which in the
    // offer test is the one caused by STOP.
    int64_t DropMs()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return dropMs;
    }

private:
    void Record(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
    }
    casttest::OwnedBuffers buffers_;
    std::mutex mutex_;
    std::vector<std::string> events_;
    int64_t dropMs = 0;
};

// A final newline adds no empty entry and empty text gives an empty list, but a blank line in the
// middle counts. The size checks in the tests rely on this.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class GoogleCastMirroringTest : public casttest::CastApiTest<RecordingHost> {
protected:
    GoogleCastMirroringTest() : CastApiTest("googlecast-mirror") {}
    // Standard error is merged into the output, so a warning or stack trace from Node breaks the
    // line count and shows up in the failure text. The 60 s limit ends a sender that hangs, yet
    // leaves room for the longest run, nopong.
    std::string Node(const std::string& args, int* status)
    {
        const std::string peers = std::string(LUMARO_SOURCE_DIR) + "/tests/peers";
        return RunCommand("cd '" + peers + "' && timeout 60 node cast_mirror.js " + args + " 2>&1", status);
    }
    // The spaces at both ends let callers join it directly between the mode and the file names. A
    // server must already be running, because the result of Existing() is dereferenced.
    std::string Target() { return " 127.0.0.1 " + std::to_string(RembrelServer::Existing()->Port()) + " "; }
    // The path is built from the source directory because Node() changes into the peers directory
    // before it starts the script.
    static std::string Offer(const char* name)
    {
        return std::string(LUMARO_SOURCE_DIR) + "/tests/libs/googlecast/offers/" + name;
    }

};

TEST_F(GoogleCastMirroringTest, LaunchAndAvailabilityKeepRequestOrder)
{
    int status = 0;
    const std::string out = Node("launch" + Target(), &status);
    ASSERT_EQ(status, 0) << out;
    const auto lines = Lines(out);
    // Two availability answers, one status, one PING and one launch error. The exact count also
    // rules out unexpected messages in between.
    ASSERT_EQ(lines.size(), 5u) << out;
    const std::string receiver = "urn:x-cast:com.google.cast.receiver receiver-0 * ";
    EXPECT_EQ(lines[0], receiver + "{\"requestId\":11,\"responseType\":\"GET_APP_AVAILABILITY\",\"availability\":{"
                                   "\"0F5096E8\":\"APP_AVAILABLE\",\"E8C28D3C\":\"APP_UNAVAILABLE\"}}");
    // The request id was sent as a string here and must come back as a string, not be turned into
    // a number or dropped.
    EXPECT_EQ(lines[1], receiver + "{\"requestId\":\"twelve\",\"responseType\":\"GET_APP_AVAILABILITY\","
                                   "\"availability\":{\"85CDB22F\":\"APP_AVAILABLE\"}}");
    // rfind with position 0 is a prefix test: the match must start at the first character. The
    // rest of the status is left open.
    EXPECT_EQ(lines[2].rfind(receiver + "{\"requestId\":13,\"type\":\"RECEIVER_STATUS\",\"status\":{\"applications\":"
                                        "[{\"appId\":\"0F5096E8\",\"appType\":\"WEB\"",
                             0),
              0u)
        << lines[2];
    // The PING goes to sender-0, while the receiver messages around it are addressed to "*".
    EXPECT_EQ(lines[3], "urn:x-cast:com.google.cast.tp.heartbeat receiver-0 sender-0 {\"type\":\"PING\"}");
    EXPECT_EQ(lines[4], receiver + "{\"requestId\":14,\"type\":\"LAUNCH_ERROR\",\"reason\":\"NOT_FOUND\"}");
}

TEST_F(GoogleCastMirroringTest, OffersRenegotiateAndStopTearsDownInOrder)
{
    // Held inside the rig's namespace: the port search must step over it.
    const int held = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // With this port taken, the first answer below has to name 54029.
    a.sin_port = htons(kHeldPort);
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);

    int status = 0;
    const std::string out = Node("offer" + Target() + Offer("h264_opus.json") + " " + Offer("vp8_only.json") + " "
                                     + Offer("unusable.json") + " " + Offer("h264_opus.json"),
                                 &status);
    ::close(held);
    // The held socket is already closed at this point, because a failing ASSERT leaves the test
    // body at once.
    ASSERT_EQ(status, 0) << out;
    const auto lines = Lines(out);
    ASSERT_EQ(lines.size(), 11u) << out;
    EXPECT_EQ(lines[0], "answer {\"answer\":{\"castMode\":\"mirroring\",\"receiverGetStatus\":true, "
                        "\"receiverRtcpEventLog\":[0,1],\"sendIndexes\":[0,1],\"ssrcs\":[540702,967344],"
                        "\"udpPort\":54029},\"result\":\"ok\",\"seqNum\":41,\"type\":\"ANSWER\"}");
    // The script lists the bound ports after an answer. The test's own 54028 shows up beside the
    // session's port.
    EXPECT_EQ(lines[1], "bound 54028 54029");
    // The second offer gets a new port, and 54029 is gone from the next list, so the earlier
    // session's socket was closed. The SSRC is printed as a signed 32-bit number: 4000000001 -
    // 4294967296 = -294967295.
    EXPECT_EQ(lines[2], "answer {\"answer\":{\"castMode\":\"mirroring\",\"receiverGetStatus\":true, "
                        "\"receiverRtcpEventLog\":[3],\"sendIndexes\":[3],\"ssrcs\":[-294967295],"
                        "\"udpPort\":54030},\"result\":\"ok\",\"seqNum\":42,\"type\":\"ANSWER\"}");
    EXPECT_EQ(lines[3], "bound 54028 54030");
    EXPECT_EQ(lines[4], "answer {\"result\":\"error\",\"seqNum\":43,\"type\":\"ANSWER\"}");
    // An offer that is answered with an error still ends the session before it: 54030 is gone and
    // just the held port remains.
    EXPECT_EQ(lines[5], "bound 54028");
    // The closing brace in the search text keeps a longer number that begins with 54034 from
    // matching.
    EXPECT_NE(lines[6].find("\"udpPort\":54034}"), std::string::npos) << lines[6];
    EXPECT_EQ(lines[7], "bound 54028 54034");

    // STOP: idle status, then the drop, then CLOSE, then the channel ends.
    const auto stamp = [](const std::string& line) { return std::stoll(line.substr(0, line.find(' '))); };
    // From here on the lines begin with a time stamp, so the text is searched for instead of
    // compared from the start.
    EXPECT_NE(lines[8].find(" urn:x-cast:com.google.cast.receiver {\"status\":{\"applications\":[{\"appId\":"
                            "\"E8C28D3C\""),
              std::string::npos)
        << lines[8];
    EXPECT_NE(lines[9].find(" urn:x-cast:com.google.cast.tp.connection {\"type\":\"CLOSE\",\"reasonCode\":0}"),
              std::string::npos)
        << lines[9];
    EXPECT_NE(lines[10].find(" closed"), std::string::npos);
    // The idle status must precede the last drop and CLOSE must follow it, which the pauses in
    // CBClientDrop make measurable.
    EXPECT_LT(stamp(lines[8]), host.DropMs());
    EXPECT_GT(stamp(lines[9]), host.DropMs());

    // The teardown is the same for the three sessions, audio before video before the drop, and the
    // video number is 0 even where the session began with "initVideo 2".
    const std::vector<std::string> session = {"deinitAudio 15", "deinitVideo 0", "drop"};
    // Four offers give three rounds: the first, second and fourth offer each start a session,
    // while the unusable third one adds no events beyond the teardown of the second.
    const std::vector<std::string> expected = {
        "join", "notify 0", "initVideo 0", "initAudio 19", "audio 18 48000 2", session[0], session[1], session[2],
        // The audio settings outlive an offer without audio.
        "join", "notify 0", "initVideo 2", "initAudio 19", "audio 18 48000 2", session[0], session[1], session[2],
        "join", "notify 0", "initVideo 0", "initAudio 19", "audio 18 48000 2", session[0], session[1], session[2]};
    // The list is complete by now, since the last drop comes before the CLOSE that the script
    // printed before it ended.
    EXPECT_EQ(host.Events(), expected);
}

TEST_F(GoogleCastMirroringTest, SilentChannelGetsOnePingAndEnds)
{
    int status = 0;
    const std::string out = Node("silent" + Target() + Offer("vp8_only.json"), &status);
    ASSERT_EQ(status, 0) << out;
    const auto lines = Lines(out);
    // Exactly two lines, so a second PING before the close would fail here.
    ASSERT_EQ(lines.size(), 2u) << out;
    ASSERT_EQ(lines[0].rfind("ping ", 0), 0u) << out;
    // Skips the five characters of "ping ". The prefix check above comes first because stol throws
    // on text that is not a number.
    const long ping = std::stol(lines[0].substr(5));
    EXPECT_GE(ping, 1500);
    EXPECT_LE(ping, 4000);
    ASSERT_EQ(lines[1].rfind("closed ", 0), 0u) << out;
    const long closed = std::stol(lines[1].substr(7));
    // The two ranges do not overlap: the PING comes by 4000 at the latest and the close at 5000 at
    // the earliest, so a close right on the PING is caught.
    EXPECT_GE(closed, 5000);
    EXPECT_LE(closed, 10000);
}

// Any message is a sign of life: a streaming sender that asks its status
// every second is never PINGed, and keeps its channel though it never PONGs.
TEST_F(GoogleCastMirroringTest, SenderThatTalksEverySecondStaysWithoutPong)
{
    int status = 0;
    const std::string out = Node("nopong" + Target() + Offer("h264_opus.json"), &status);
    ASSERT_EQ(status, 0) << out;
    const auto lines = Lines(out);
    ASSERT_EQ(lines.size(), 1u) << out;
    ASSERT_EQ(lines[0].rfind("open ", 0), 0u) << out;
    // Three times the latest point, 10000, at which the silent channel has to be closed.
    EXPECT_GE(std::stol(lines[0].substr(5)), 30000);
}

} // namespace
