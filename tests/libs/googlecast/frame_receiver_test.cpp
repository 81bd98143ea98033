// Frame decryption against the openssl command, the frame receiver's playout
// rules and RTCP output on a real loopback socket, and the delivery of frames
// with their codec markers into pool buffers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "libs/googlecast/RembrelBytes.h"
#include "libs/googlecast/RembrelFrameDelivery.h"
#include "libs/googlecast/RembrelFrameReceiver.h"
#include "libs/googlecast/RembrelTransportEncryption.h"
#include "tests/libs/googlecast/hostdouble.h"
#include "tests/support/runcommand.h"

using namespace orvanti::rembrel::sdk;
using lumaro_test::RunCommand;

namespace {

constexpr uint32_t kSenderSsrc = 540701;
constexpr uint8_t kPayloadType = 96;

// Lower-case hex, two digits per byte, as used for the openssl arguments and for comparing
// counters as text.
std::string Hex(const uint8_t* p, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// A repeatable pattern instead of random data: Bytes(16, 3) starts 3, 40, 77. As 37 is odd, 256
// bytes in a row are all different, so a shifted or swapped block shows up.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 37);
    return b;
}

const std::vector<uint8_t> kKey = Bytes(16, 3);
const std::vector<uint8_t> kMask = Bytes(16, 200);

TEST(TransportEncryption, MatchesOpensslCtrAcrossLengthsAndFrameIds)
{
    TransportEncryptionHandler handler;
    handler.Initialize(kKey, kMask);
    ASSERT_TRUE(handler.Active());
    char dir[] = "/tmp/googlecast-ctr-XXXXXX";
    // mkdtemp writes the final name over the X characters, so `dir` has to be a writable array and
    // not a pointer to a literal.
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string plainPath = std::string(dir) + "/plain";
    const struct {
        int64_t frameId;
        // The lengths cover nothing at all, one full AES block, one byte past a block and 70,001
        // bytes, which ends one byte into its last block. Two of the ids are larger than 32 bits.
        size_t length;
    } cases[] = {{0, 0}, {7, 17}, {263, 16}, {(int64_t{1} << 32) + 5, 1000}, {0x0000000102030405, 70001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frameId);
        const auto plain = Bytes(c.length, static_cast<uint8_t>(c.frameId));
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before openssl opens it.
        std::ofstream(plainPath, std::ios::binary).write(reinterpret_cast<const char*>(plain.data()),
                                                         static_cast<std::streamsize>(plain.size()));
        const auto nonce = handler.Nonce(c.frameId);
        // openssl gets the handler's own nonce as its starting counter, so this compares the
        // cipher and the counting; the layout of the nonce has its own test.
        const std::string reference = RunCommand("openssl enc -aes-128-ctr -K " + Hex(kKey.data(), 16) + " -iv "
                                                 + Hex(nonce.data(), 16) + " -in " + plainPath);
        std::vector<uint8_t> encrypted;
        // CTR mode XORs the data with a key stream, so the same call encrypts and decrypts. The
        // test uses Decrypt to make the ciphertext and again to undo it.
        ASSERT_TRUE(handler.Decrypt(c.frameId, plain, &encrypted));
        ASSERT_EQ(encrypted.size(), plain.size());
        EXPECT_EQ(std::string(encrypted.begin(), encrypted.end()), reference);
        std::vector<uint8_t> back;
        ASSERT_TRUE(handler.Decrypt(c.frameId, encrypted, &back));
        EXPECT_EQ(back, plain);
    }
    RunCommand(std::string("rm -rf ") + dir);
}

TEST(TransportEncryption, NonceUsesLow32BitsOfTheFrameIdAndCounterCarries)
{
    TransportEncryptionHandler zeroMask;
    zeroMask.Initialize(kKey, std::vector<uint8_t>(16, 0));
    // The 7 lies above the low 32 bits and must vanish; 02 03 04 05 must appear, most significant
    // byte first, in bytes 8 to 11.
    const auto nonce = zeroMask.Nonce((int64_t{7} << 32) | 0x02030405);
    EXPECT_EQ(Hex(nonce.data(), 16), "00000000000000000203040500000000");

    TransportEncryptionHandler h;
    h.Initialize(kKey, kMask);
    // 263 is 256 + 7, so both ids look alike in the single byte a packet carries. The nonces
    // differ, which means the full id has to be restored before decrypting.
    EXPECT_NE(h.Nonce(7), h.Nonce(263));
    // Ids that are 2^32 apart share a nonce, as the upper half is left out.
    EXPECT_EQ(h.Nonce(5), h.Nonce(5 + (int64_t{1} << 32)));

    // After 17 bytes the counter stands two blocks past the nonce, carried as
    // one 128-bit number.
    TransportEncryptionHandler carry;
    std::vector<uint8_t> mask(16, 0);
    // The last two bytes start at FF FF, so counting on has to carry into the third: 0xFFFF + 2 =
    // 0x10001.
    mask[15] = 0xFF;
    mask[14] = 0xFF;
    carry.Initialize(kKey, mask);
    std::vector<uint8_t> out;
    ASSERT_TRUE(carry.Decrypt(0, Bytes(17, 1), &out));
    EXPECT_EQ(Hex(carry.CurrentCounter().data(), 16), "00000000000000000000000000010001");
}

TEST(TransportEncryption, WrongSizesLeaveTheHandlerInactive)
{
    const struct {
        size_t key;
        size_t mask;
        bool active;
    } cases[] = {{16, 16, true}, {16, 15, false}, {32, 16, false}, {0, 0, false}, {16, 0, false}};
    // One row is active, 16 bytes each for key and mask. A 32-byte key is refused rather than cut
    // or used for a longer AES variant.
    for (const auto& c : cases) {
        TransportEncryptionHandler h;
        h.Initialize(Bytes(c.key, 1), Bytes(c.mask, 2));
        EXPECT_EQ(h.Active(), c.active) << c.key << " " << c.mask;
        std::vector<uint8_t> out;
        // An inactive handler fails the call instead of passing the data through unchanged.
        EXPECT_EQ(h.Decrypt(1, Bytes(20, 3), &out), c.active);
    }
}

TEST(FrameTiming, HoldHorizonSaturates)
{
    // 1,000,000 / 30 with the fraction dropped. A rate of 0 has no finite duration and becomes the
    // largest value.
    EXPECT_EQ(ExpectedFrameDurationUs(30.0), 33333);
    EXPECT_EQ(ExpectedFrameDurationUs(0.0), INT64_MAX);
    // Now plus two frame durations: 1000 + 2 * 33333 = 67666.
    EXPECT_EQ(HoldHorizonUs(1000, 33333), 67666);
    // Adding to INT64_MAX would overflow, which is undefined for signed numbers, so the sum has to
    // stop at the maximum.
    EXPECT_EQ(HoldHorizonUs(1000, INT64_MAX), INT64_MAX);
}

// Time stands still unless a test moves it, so playout times can be compared exactly. The unit is
// the microsecond.
class ManualClock : public TickClock {
public:
    int64_t Now() override { return now; }
    int64_t now = 1'000'000;
};

// One Cast RTP packet of a frame.
std::vector<uint8_t> RtpPacket(uint16_t sequence, uint32_t timestamp, bool key, uint8_t frame, uint16_t packetId,
                               uint16_t maxPacketId, const std::vector<uint8_t>& payload, uint16_t newDelayMs = 0)
{
    // 0x80 is RTP version 2 without padding, extension or contributing sources; the sequence
    // number follows, high byte first.
    std::vector<uint8_t> b = {0x80, kPayloadType, static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence)};
    for (uint32_t v : {timestamp, kSenderSsrc})
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(static_cast<uint8_t>(v >> s));
    // First byte of the Cast header: 0x80 marks a key frame, 0x40 says that a reference frame id
    // follows, and the low bits count the extensions, here 0 or 1.
    b.push_back(static_cast<uint8_t>((key ? 0x80 : 0) | 0x40 | (newDelayMs ? 1 : 0)));
    b.push_back(frame);
    // Place of this packet in its frame: both numbers start at 0, so a frame of two packets has
    // ids 0 and 1 and a maximum of 1.
    for (uint16_t v : {packetId, maxPacketId}) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    }
    // A key frame refers to itself, any other frame to the one before it. The cast keeps this to
    // one byte, so frame 0 as a delta would refer to 255.
    b.push_back(key ? frame : static_cast<uint8_t>(frame - 1));
    if (newDelayMs) {
        // Extension type 1 (adaptive latency), two bytes.
        b.push_back(0x04);
        // Size of the value in bytes. A delay of 200 ms gives the four bytes 04 02 00 C8 in all; a
        // delay of 0 leaves the extension out.
        b.push_back(0x02);
        b.push_back(static_cast<uint8_t>(newDelayMs >> 8));
        b.push_back(static_cast<uint8_t>(newDelayMs));
    }
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// A receiver whose RTCP goes to a loopback socket the test reads.
struct Stream {
    explicit Stream(double frameRate = 30.0, std::vector<uint8_t> key = {}, std::vector<uint8_t> mask = {})
    {
        // The peer plays the sender. It binds to port 0, lets the system choose a free port and
        // reads the address back, so tests can run side by side.
        peer = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(peer, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t n = sizeof(a);
        ::getsockname(peer, reinterpret_cast<sockaddr*>(&a), &n);
        settings.socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        settings.senderAddress = a;
        settings.senderSsrc = kSenderSsrc;
        settings.receiverSsrc = kSenderSsrc + 1;
        settings.rtpPayloadType = kPayloadType;
        settings.rtpTimebase = 90000;
        // 400 ms is the playout delay that applies until a packet brings a new one; the expected
        // times below build on it.
        settings.maxDelayMs = 400;
        settings.targetFrameRate = frameRate;
        settings.aesKey = std::move(key);
        settings.aesIvMask = std::move(mask);
        // Built last, once the settings hold the open socket and the address of the peer.
        receiver = std::make_unique<FrameReceiver>(settings, kEventMediaVideo, &clock);
    }
    ~Stream()
    {
        // The receiver goes first, as it works on settings.socket until it is destroyed. A
        // descriptor closed too early could be given out again for something else.
        receiver.reset();
        ::close(settings.socket);
        ::close(peer);
    }
    void Feed(const std::vector<uint8_t>& p) { ASSERT_TRUE(receiver->ReceivePacket(p.data(), p.size())); }
    int64_t Pull(std::vector<uint8_t>* out, int64_t* playout = nullptr, bool* key = nullptr, size_t capacity = 4096)
    {
        // Offers a buffer of `capacity` bytes and then shrinks it to the length reported, so a
        // pull that writes nothing leaves `out` empty.
        out->assign(capacity, 0);
        size_t length = 0;
        int64_t t = 0;
        bool k = false;
        const int64_t r = receiver->PullFrame(out->data(), capacity, &length, &t, &k);
        out->resize(length);
        if (playout)
            *playout = t;
        if (key)
            *key = k;
        return r;
    }
    // The RTCP compounds the receiver has sent so far.
    std::vector<std::vector<uint8_t>> Sent()
    {
        std::vector<std::vector<uint8_t>> all;
        uint8_t b[1500];
        for (;;) {
            // Does not block: it takes what has already arrived and stops at the first empty read.
            // Each call drains the socket, so a test can throw away earlier packets by calling it
            // once.
            const ssize_t n = ::recv(peer, b, sizeof(b), MSG_DONTWAIT);
            if (n <= 0)
                return all;
            all.emplace_back(b, b + n);
        }
    }

    // `receiver` holds a pointer to this clock, so the clock is declared before it and destroyed
    // after it.
    ManualClock clock;
    FrameReceiverSettings settings;
    int peer = -1;
    std::unique_ptr<FrameReceiver> receiver;
};

// The ACK frame id of a compound's Cast feedback packet, -1 when none.
int AckedFrame(const std::vector<uint8_t>& compound)
{
    for (size_t at = 0; at + 4 <= compound.size();) {
        // The RTCP length field counts 32-bit words less one: a value of 7 means 32 bytes. This
        // leads from one packet of the compound to the next.
        const size_t length = (ReadBigEndian16(&compound[at + 2]) + 1u) * 4u;
        if (compound[at + 1] == 206 && at + 16 <= compound.size() && compound[at + 12] == 'C')
            return compound[at + 16];
        at += length;
    }
    return -1;
}

TEST(FrameReceiver, PlaysAtArrivalPlusDelayAndFollowsRtpTime)
{
    Stream s;
    const int64_t arrival = s.clock.now;
    s.Feed(RtpPacket(1, 9000, true, 0, 0, 1, {1, 2}));
    // The second packet completes frame 0, and the payloads are joined in packet order to 1, 2, 3.
    s.Feed(RtpPacket(2, 9000, true, 0, 1, 1, {3}));
    EXPECT_TRUE(s.receiver->HasReceived());
    std::vector<uint8_t> frame;
    int64_t playout = 0;
    bool key = false;
    ASSERT_EQ(s.Pull(&frame, &playout, &key), FrameReceiver::kFrameWritten);
    EXPECT_EQ(frame, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(key);
    // The first frame fixes the relation between RTP time and the local clock: arrival plus the
    // 400 ms from the settings.
    EXPECT_EQ(playout, arrival + 400000);
    // The ACK of frame 0 went out at once on the loopback socket.
    const auto sent = s.Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(AckedFrame(sent.back()), 0);

    // 9000 ticks later plays 100 ms later; a new playout delay holds from then on.
    s.Feed(RtpPacket(3, 18000, false, 1, 0, 0, {4}, 200));
    ASSERT_EQ(s.Pull(&frame, &playout), FrameReceiver::kFrameWritten);
    // 9,000 ticks at 90,000 per second are 100 ms. The clock has not moved, so the playout time
    // follows the RTP timestamp, not the arrival.
    EXPECT_EQ(playout, arrival + 100000 + 200000);
    EXPECT_EQ(s.receiver->TargetPlayoutDelayUs(), 200000);
    s.Feed(RtpPacket(4, 27000, false, 2, 0, 0, {5}));
    ASSERT_EQ(s.Pull(&frame, &playout), FrameReceiver::kFrameWritten);
    // This packet has no extension, so the 200 ms come from the frame before it.
    EXPECT_EQ(playout, arrival + 200000 + 200000);
    EXPECT_EQ(s.Pull(&frame), FrameReceiver::kNoFrame);
}

TEST(FrameReceiver, HoldsAFrameAfterAGapUntilItsTimeAndDropsLateOnes)
{
    Stream s;
    s.Feed(RtpPacket(1, 0, true, 10, 0, 0, {10}));
    std::vector<uint8_t> frame;
    ASSERT_EQ(s.Pull(&frame), FrameReceiver::kFrameWritten);
    // Frame 11 is missing; key frame 12 plays 400 ms from now.
    s.Feed(RtpPacket(3, 0, true, 12, 0, 0, {12}));
    const int64_t held = s.Pull(&frame);
    // A positive result is a waiting time: the frame is complete but plays 400,000 us from now,
    // and frame 11 could still arrive until then.
    EXPECT_EQ(held, 400000);
    // Moves to exactly two frame durations (2 * 33333) before the playout time. A frame at the
    // edge of the horizon is no longer held, so 12 comes out and 11 is given up; that works
    // because 12 is a key frame.
    s.clock.now += 400000 - 66666;
    ASSERT_EQ(s.Pull(&frame), FrameReceiver::kFrameWritten);
    EXPECT_EQ(frame, std::vector<uint8_t>{12});

    // Frames 13 and key frame 14 complete, 13 past its time: dropped, then 14.
    s.Feed(RtpPacket(4, 0, false, 13, 0, 0, {13}));
    s.Feed(RtpPacket(5, 0, true, 14, 0, 0, {14}));
    s.clock.now += 500000;
    // Consumed means a frame was taken off without being written, so the caller simply pulls
    // again. Frame 14 has the same RTP time and is just as late, yet it is delivered.
    EXPECT_EQ(s.Pull(&frame), FrameReceiver::kFrameConsumed);
    ASSERT_EQ(s.Pull(&frame), FrameReceiver::kFrameWritten);
    EXPECT_EQ(frame, std::vector<uint8_t>{14});
}

TEST(FrameReceiver, ZeroFrameRateHoldsUntilThePlayoutTime)
{
    Stream s(0.0);
    s.Feed(RtpPacket(1, 0, true, 0, 0, 0, {0}));
    std::vector<uint8_t> frame;
    ASSERT_EQ(s.Pull(&frame), FrameReceiver::kFrameWritten);
    // Sequence number 2 and frame 1 are missing, the same kind of gap that makes a receiver at 30
    // frames per second wait.
    s.Feed(RtpPacket(3, 0, true, 2, 0, 0, {2}));
    // Saturated horizon: never "more than two frames ahead", so it goes now.
    ASSERT_EQ(s.Pull(&frame), FrameReceiver::kFrameWritten);
    EXPECT_EQ(frame, std::vector<uint8_t>{2});
}

TEST(FrameReceiver, DecryptsAndRefusesFramesLargerThanTheBuffer)
{
    Stream s(30.0, kKey, kMask);
    const auto plain = Bytes(3000, 9);
    // The same handler plays the sender, since encrypting and decrypting are one operation in CTR
    // mode.
    TransportEncryptionHandler sender;
    sender.Initialize(kKey, kMask);
    std::vector<uint8_t> encrypted;
    ASSERT_TRUE(sender.Decrypt(0, plain, &encrypted));
    // The whole frame is encrypted first and then cut into two packets of 1,500 bytes, so the
    // receiver has to join them before decrypting.
    s.Feed(RtpPacket(1, 0, true, 0, 0, 1, {encrypted.begin(), encrypted.begin() + 1500}));
    s.Feed(RtpPacket(2, 0, true, 0, 1, 1, {encrypted.begin() + 1500, encrypted.end()}));
    std::vector<uint8_t> frame;
    ASSERT_EQ(s.Pull(&frame), FrameReceiver::kFrameWritten);
    EXPECT_EQ(frame, plain);

    // The next frame does not fit a 2,000-byte buffer: consumed, not copied.
    ASSERT_TRUE(sender.Decrypt(1, plain, &encrypted));
    s.Feed(RtpPacket(3, 0, false, 1, 0, 1, {encrypted.begin(), encrypted.begin() + 1500}));
    s.Feed(RtpPacket(4, 0, false, 1, 1, 1, {encrypted.begin() + 1500, encrypted.end()}));
    // 3,000 bytes against a 2,000-byte buffer. The frame is used up, so a later pull with more
    // room does not bring it back.
    EXPECT_EQ(s.Pull(&frame, nullptr, nullptr, 2000), FrameReceiver::kFrameConsumed);
    EXPECT_TRUE(frame.empty());
    EXPECT_EQ(s.Pull(&frame), FrameReceiver::kNoFrame);
}

TEST(FrameReceiver, ReceptionReportAndShortRtcpLookingDatagram)
{
    Stream s;
    // 7 bytes with byte 1 = 200 are taken as RTP and refused.
    const std::vector<uint8_t> shortRtcp = {0x80, 200, 0, 1, 0, 0, 0};
    EXPECT_FALSE(s.receiver->ReceivePacket(shortRtcp.data(), shortRtcp.size()));
    // A refused datagram must not count as a sign that the sender is there.
    EXPECT_FALSE(s.receiver->HasReceived());
    // Ten sequence numbers without the fifth, each packet a whole frame. Packets are fed in order,
    // so the gap is a loss and not a reordering.
    for (uint16_t seq = 1; seq <= 10; ++seq)
        if (seq != 5)
            s.Feed(RtpPacket(seq, seq * 3000u, seq == 1, static_cast<uint8_t>(seq - 1), 0, 0, {1}));
    (void)s.Sent();
    s.receiver->SendReceptionReport();
    const auto sent = s.Sent();
    // The ACKs sent during feeding were drained just before, so this is the report by itself.
    ASSERT_EQ(sent.size(), 1u);
    // 20 bytes of another RTCP packet come first, then the receiver report: 8 bytes of header and
    // one 24-byte report block. The offsets below are 20 plus the place in that report: 28 is the
    // source, 32 the fraction lost, 36 the highest sequence number.
    ASSERT_EQ(sent[0].size(), 52u);
    EXPECT_EQ(sent[0][21], 201);
    EXPECT_EQ(ReadBigEndian32(&sent[0][28]), kSenderSsrc);
    // The fraction is in 256ths: 256 * 1 / 10 = 25.6, cut to 25.
    EXPECT_EQ(sent[0][32], 25); // 1 of 10 lost in the interval
    EXPECT_EQ(ReadBigEndian32(&sent[0][36]), 10u);
}

// A host that records what it is handed and gives buffers back at once
// unless told to keep them.
class DeliveryHost : public casttest::QuietConnection, public RembrelFrameCompletionInterface {
public:
    DeliveryHost()
    {
        for (int i = 0; i < 4; ++i) {
            // The outer vector may move its elements as it grows, but a moved vector keeps its
            // storage, so the pointers taken below stay valid. The sizes match the capacities the
            // tests pass to FrameDelivery.
            video.emplace_back(1 << 20);
            audio.emplace_back(8192);
            videoBuffers[i].data = video.back().data();
            audioBuffers[i].data = audio.back().data();
            // Four buffers go into queues for 8 and 16, so these pushes find room and do not wait.
            EXPECT_TRUE(videoPool.Push(&videoBuffers[i], stop));
            EXPECT_TRUE(audioPool.Push(&audioBuffers[i], stop));
        }
    }
    void VideoFrameComplete(RembrelFrameBuffer* b) override { (void)videoPool.Push(b, stop); }
    void AudioFrameComplete(RembrelFrameBuffer* b) override { (void)audioPool.Push(b, stop); }
    int CBReceiveVideo(RembrelFrameBuffer* b, bool) override { return Take(b, true); }
    int CBReceiveAudio(RembrelFrameBuffer* b, bool) override { return Take(b, false); }
    int Take(RembrelFrameBuffer* b, bool isVideo)
    {
        const auto* p = static_cast<const uint8_t*>(b->data);
        // Copied before the buffer returns to its pool, where the next frame may take it and
        // overwrite it.
        received.push_back({b->dataType, std::vector<uint8_t>(p, p + b->dataSize), b->timestamp,
                            b->sampleRateOrWidth, b->channelsOrHeight});
        // Giving the buffer back inside the callback lets four buffers serve any number of frames.
        if (isVideo)
            VideoFrameComplete(b);
        else
            AudioFrameComplete(b);
        return 0;
    }
    struct Received {
        int32_t type;
        std::vector<uint8_t> data;
        double timestamp;
        int32_t rate;
        int32_t channels;
    };
    // Declared before the pools and handed to each queue operation and to FrameDelivery, so one
    // flag ends every wait.
    std::atomic<bool> stop{false};
    BlockingFrameQueue<RembrelFrameBuffer*> videoPool{8};
    BlockingFrameQueue<RembrelFrameBuffer*> audioPool{16};
    std::vector<std::vector<uint8_t>> video, audio;
    RembrelFrameBuffer videoBuffers[4], audioBuffers[4];
    std::vector<Received> received;
};

// A NAL unit with a 4-byte start code. The body runs through 1 to 200 and holds no zero, so it
// cannot contain a start code by accident: Unit(0x68, 4) is 00 00 00 01 68 01 02 03 04.
std::vector<uint8_t> Unit(uint8_t header, size_t bodyBytes)
{
    std::vector<uint8_t> u = {0, 0, 0, 1, header};
    for (size_t i = 0; i < bodyBytes; ++i)
        u.push_back(static_cast<uint8_t>(i % 200 + 1));
    return u;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<int32_t> Types(const DeliveryHost& h)
{
    std::vector<int32_t> t;
    for (const auto& r : h.received)
        t.push_back(r.type);
    return t;
}

TEST(FrameDelivery, H264ParameterSetsOnlyWhenTheSpsChangesAndFits)
{
    const auto sps = Unit(0x67, 20);
    const auto pps = Unit(0x68, 4);
    const auto idr = Unit(0x65, 100);
    // The same header byte and beginning as the first SPS but four bytes longer, so the change
    // shows in the length.
    const auto otherSps = Unit(0x67, 24);
    const auto hugeSps = Unit(0x67, 300);
    const auto hugePps = Unit(0x68, 70);
    DeliveryHost h;
    FrameDelivery d(&h, &h, &h.videoPool, 1 << 20, &h.audioPool, 8192, h.stop, kCodecH264, kCodecAac, 44100, 2);
    const auto first = Join({sps, pps, idr});
    ASSERT_TRUE(d.DeliverVideo(first.data(), first.size(), 2500000, true));
    ASSERT_TRUE(d.DeliverVideo(first.data(), first.size(), 2600000, true));
    ASSERT_TRUE(d.DeliverVideo(idr.data(), idr.size(), 2700000, false));
    // A delimiter unit comes first, so the SPS has to be searched for and not expected at the
    // start.
    const auto changed = Join({Unit(0x09, 1), otherSps, pps, idr});
    ASSERT_TRUE(d.DeliverVideo(changed.data(), changed.size(), 2800000, true));
    // One set with a long SPS, one with a long PPS. Either is enough to leave out the separate
    // parameter message, while the frame itself is still delivered. Each run has a new host, so
    // the SPS is new to it and size is the remaining reason.
    for (const auto& frame : {Join({hugeSps, pps, idr}), Join({otherSps, hugePps, idr})}) {
        DeliveryHost fresh;
        FrameDelivery big(&fresh, &fresh, &fresh.videoPool, 1 << 20, &fresh.audioPool, 8192, fresh.stop,
                          kCodecH264, kCodecAac, 44100, 2);
        ASSERT_TRUE(big.DeliverVideo(frame.data(), frame.size(), 0, true));
        EXPECT_EQ(Types(fresh), std::vector<int32_t>{0});
    }
    // Type 1 is the message with parameter sets, 0 a frame. The first frame gives 1, 0; the
    // repeated SPS and the plain slice give one 0 each; the changed SPS gives 1, 0 again.
    EXPECT_EQ(Types(h), (std::vector<int32_t>{1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(h.received[0].data, Join({sps, pps}));
    // Microseconds in, seconds out.
    EXPECT_DOUBLE_EQ(h.received[0].timestamp, 2.5);
    // The frame keeps its parameter sets even though they were also sent on their own.
    EXPECT_EQ(h.received[1].data, first);
    EXPECT_EQ(h.received[4].data, Join({otherSps, pps}));
}

TEST(FrameDelivery, Vp8KeyFramesTwiceAndAudioMarkers)
{
    DeliveryHost h;
    FrameDelivery vp8(&h, &h, &h.videoPool, 1 << 20, &h.audioPool, 8192, h.stop, kCodecVp8, kCodecOpus, 48000, 2);
    const auto key = Bytes(50, 1);
    const auto delta = Bytes(20, 2);
    ASSERT_TRUE(vp8.SendOpusMarker());
    ASSERT_TRUE(vp8.DeliverVideo(key.data(), key.size(), 1000000, true));
    ASSERT_TRUE(vp8.DeliverVideo(delta.data(), delta.size(), 1033000, false));
    ASSERT_TRUE(vp8.DeliverAudio(delta.data(), delta.size(), 1000000));
    // 18 is the Opus marker, sent on request. The VP8 key frame arrives as type 3 and again with
    // the same bytes as type 2, the type the delta frame has too; 19 is Opus data.
    EXPECT_EQ(Types(h), (std::vector<int32_t>{18, 3, 2, 2, 19}));
    EXPECT_EQ(h.received[0].rate, 48000);
    EXPECT_EQ(h.received[0].channels, 2);
    EXPECT_TRUE(h.received[0].data.empty());
    EXPECT_EQ(h.received[1].data, key);
    EXPECT_EQ(h.received[2].data, key);

    // AAC: frames before the first ADTS frame are dropped; the marker is
    // derived from FF F1 50 80 (44.1 kHz, two channels).
    DeliveryHost a;
    FrameDelivery aac(&a, &a, &a.videoPool, 1 << 20, &a.audioPool, 8192, a.stop, kCodecH264, kCodecAac, 44100, 2);
    const std::vector<uint8_t> notAdts = {0x21, 0x10, 0x04, 0x60, 0x8C, 0x1C, 0x00};
    // Has the ADTS sync bits but just 4 bytes, less than the 7-byte header.
    const std::vector<uint8_t> tooShort = {0xFF, 0xF1, 0x50, 0x80};
    const std::vector<uint8_t> adts = {0xFF, 0xF1, 0x50, 0x80, 0x01, 0x7F, 0xFC, 0x21};
    // One byte more than the 8,192-byte audio buffers hold.
    const std::vector<uint8_t> oversize(8193, 0xAA);
    for (const auto* f : {&notAdts, &tooShort, &adts, &oversize, &adts})
        ASSERT_TRUE(aac.DeliverAudio(f->data(), f->size(), 3000000));
    // The first full ADTS frame brings the marker 17 and then its data; the oversize one leaves no
    // trace, and the second ADTS frame comes without another marker.
    EXPECT_EQ(Types(a), (std::vector<int32_t>{17, 15, 15}));
    // An AudioSpecificConfig: object type 2 in five bits, rate index 4 in four, channel count 2 in
    // four, then three zeros, so 00010 0100 0010 000 = 12 10. In the ADTS header the type is
    // stored less one, in the top bits of 0x50; the index follows it.
    EXPECT_EQ(a.received[0].data, (std::vector<uint8_t>{0x12, 0x10}));
    EXPECT_EQ(a.received[0].rate, 44100);
    EXPECT_DOUBLE_EQ(a.received[0].timestamp, 0.0);
    EXPECT_EQ(a.received[1].data, adts);
}

TEST(FrameDelivery, WaitsForABufferAndEndsWhenStopped)
{
    DeliveryHost h;
    FrameDelivery d(&h, &h, &h.videoPool, 1 << 20, &h.audioPool, 8192, h.stop, kCodecVp8, kCodecOpus, 48000, 2);
    // Takes all four buffers, so the pool is empty and the delivery below has to wait.
    RembrelFrameBuffer* taken[4];
    for (auto*& b : taken)
        ASSERT_TRUE(h.videoPool.Pop(&b, h.stop));
    const auto frame = Bytes(10, 5);
    // -1 means that the call has not returned yet. Atomic, since the other thread writes it.
    std::atomic<int> result{-1};
    std::thread intake([&] { result = d.DeliverVideo(frame.data(), frame.size(), 0, false) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // After 200 ms a delivery that did not wait would have stored a result.
    EXPECT_EQ(result.load(), -1);
    h.VideoFrameComplete(taken[0]);
    intake.join();
    EXPECT_EQ(result.load(), 1);

    RembrelFrameBuffer* again = nullptr;
    // The host put the one free buffer back during the delivery, so it is taken out again to empty
    // the pool for the second half.
    ASSERT_TRUE(h.videoPool.Pop(&again, h.stop));
    std::thread stopped([&] { result = d.DeliverVideo(frame.data(), frame.size(), 0, false) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The flag is set before the wake-up: a waiter woken first could find it still false and go
    // back to sleep.
    h.stop = true;
    h.videoPool.WakeAll();
    stopped.join();
    // False is the sign to end the intake: no buffer came and the wait was stopped.
    EXPECT_EQ(result.load(), 0);
}

} // namespace

TEST(WellFormedVideoFrame, Vp8TagsAndStartCodesAndAnnexBUnits)
{
    using Bytes = std::vector<uint8_t>;
    // VP8 tag: bit 0 clear for a key frame, the first partition's size in bits 5..23.
    const auto vp8 = [](bool key, uint32_t partition, size_t total) {
        // The tag is written low byte first. A delta frame with a partition of 30 has the tag 1 +
        // 30 * 32 = 961 = 0x3C1, so the bytes C1 03 00.
        const uint32_t tag = (key ? 0u : 1u) | (partition << 5);
        Bytes b{uint8_t(tag), uint8_t(tag >> 8), uint8_t(tag >> 16)};
        // Start code 9D 01 2A, then width 320 and height 240, low byte first.
        if (key)
            b.insert(b.end(), {0x9D, 0x01, 0x2A, 0x40, 0x01, 0xF0, 0x00});
        b.resize(total, 0x55);
        return b;
    };
    Bytes wrongStart = vp8(true, 10, 40);
    // Byte 3 is the first byte of the start code, right after the three tag bytes.
    wrongStart[3] = 0x9C;
    // `key` is what the caller claims, kept apart from the bytes so that the two can disagree.
    const struct {
        const char* what;
        int32_t codec;
        Bytes frame;
        bool key;
        bool wellFormed;
    } cases[] = {
        {"VP8 key frame", kCodecVp8, vp8(true, 20, 40), true, true},
        {"VP8 delta frame", kCodecVp8, vp8(false, 30, 40), false, true},
        {"VP8 first partition past the end", kCodecVp8, vp8(false, 38, 40), false, false},
        {"VP8 key frame without its start code", kCodecVp8, wrongStart, true, false},
        {"VP8 delta frame marked key", kCodecVp8, vp8(false, 10, 40), true, false},
        {"VP8 too short", kCodecVp8, Bytes{0x00, 0x01}, false, false},
        {"H.264 4-byte start code, SPS and slice", kCodecH264, Bytes{0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x65, 0x88},
         true, true},
        {"H.264 3-byte start code", kCodecH264, Bytes{0, 0, 1, 0x41, 0x9A}, false, true},
        {"H.264 without a start code", kCodecH264, Bytes{0x12, 0, 0, 1, 0x41}, false, false},
        {"H.264 forbidden bit set", kCodecH264, Bytes{0, 0, 0, 1, 0xE5, 0x01}, false, false},
        {"H.264 a later unit of type 0", kCodecH264, Bytes{0, 0, 1, 0x41, 0x9A, 0, 0, 1, 0x00}, false, false},
        {"unchecked codec", kCodecAac, Bytes{1, 2, 3}, false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WellFormedVideoFrame(c.codec, c.frame, c.key), c.wellFormed) << c.what;
}
