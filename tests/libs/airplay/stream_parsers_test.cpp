// The stream receivers' parsers on their own: the mirroring packet parser with
// a real free-buffer pool, the jitter buffer under an injected clock, and the
// RTP, synchronisation and cipher helpers of the audio stream.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <openssl/evp.h>
#include <string>
#include <vector>

#include "libs/airplay/PelorusAudioStream.h"
#include "libs/airplay/PelorusMirrorStream.h"
#include "libs/airplay/PelorusStreamState.h"
#include "stream_test_support.h"

using namespace orvanti::pelorus::sdk;
using namespace airplaytest;

namespace {

// ---------------------------------------------------------------- mirroring

const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kIv[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0};

std::string Header(uint32_t size, uint8_t type, uint8_t option = 0, uint64_t ntp = 0)
{
    std::string h(128, '\0');
    for (int i = 0; i < 4; ++i)
        h[i] = static_cast<char>(size >> (8 * i));
    h[4] = static_cast<char>(type);
    h[6] = static_cast<char>(option);
    for (int i = 0; i < 8; ++i)
        h[8 + i] = static_cast<char>(ntp >> (8 * i));
    return h;
}

std::string Nal(const std::string& body)
{
    const uint32_t n = static_cast<uint32_t>(body.size());
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)}
           + body;
}

std::string Avcc(const std::string& sps, const std::string& pps)
{
    std::string r = std::string("\x01\x64\x00\x1f\xff\xe1", 6);
    r += static_cast<char>(sps.size() >> 8);
    r += static_cast<char>(sps.size());
    r += sps + '\x01';
    r += static_cast<char>(pps.size() >> 8);
    r += static_cast<char>(pps.size());
    return r + pps;
}

// Encrypts the video payloads of a packet list with one CTR keystream.
class SenderCipher {
public:
    SenderCipher()
    {
        ctx_ = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx_, EVP_aes_128_ctr(), nullptr, kKey, kIv);
    }
    ~SenderCipher() { EVP_CIPHER_CTX_free(ctx_); }
    std::string Video(const std::string& plain, uint64_t ntp = 0)
    {
        std::string c(plain.size(), '\0');
        int n = 0;
        EVP_EncryptUpdate(ctx_, reinterpret_cast<uint8_t*>(&c[0]), &n, reinterpret_cast<const uint8_t*>(plain.data()),
                          static_cast<int>(plain.size()));
        return Header(static_cast<uint32_t>(plain.size()), 0, 0, ntp) + c;
    }

private:
    EVP_CIPHER_CTX* ctx_;
};

const std::string kSps("\x67\x64\x00", 3);
const std::string kPps("\x68\xee", 2);

std::string CodecPacket(uint8_t option)
{
    const std::string avcc = Avcc(kSps, kPps);
    return Header(static_cast<uint32_t>(avcc.size()), 1, option) + avcc;
}

struct PoolOwner : PelorusFrameCompletionInterface {
    void VideoFrameComplete(PelorusFrameBuffer* b) override { (void)pool.Push(b, stop); }
    void AudioFrameComplete(PelorusFrameBuffer*) override {}
    BlockingFrameQueue<PelorusFrameBuffer*> pool{8};
    std::atomic<bool> stop{false};
};

class MirrorParserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CBVideoDataStruct_ d;
        d.size = kMirrorBufferSize;
        host.CBAllocateVideo(d, kMirrorBufferCount, buffers);
        for (PelorusFrameBuffer* b : buffers)
            ASSERT_TRUE(owner.pool.Push(b, owner.stop));
        ASSERT_TRUE(state.SetKey(kKey, kIv));
        state.out = {&owner.pool, &owner.stop, &host, &owner};
    }
    int Feed(const std::string& bytes) { return DecryptData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), state); }
    std::vector<std::string> Frames()
    {
        std::vector<std::string> out;
        for (const ReceivedFrame& f : host.video)
            out.push_back(std::to_string(f.dataType) + ":" + Hex(f.bytes));
        return out;
    }

    StreamConnection host{"dev"};
    std::vector<PelorusFrameBuffer*> buffers;
    PoolOwner owner;
    MirrorParseState state;
};

TEST_F(MirrorParserTest, SplitAndJoinedReceivesGiveTheSameHandOvers)
{
    SenderCipher cipher;
    // Encrypted in stream order (the operands of + have none).
    std::string stream = CodecPacket(0x06);
    stream += cipher.Video(Nal("\x65\x88\x84") + Nal("\x41\x9a"), 1ULL << 32);
    stream += Header(0, 2);
    stream += cipher.Video(Nal(std::string("\x41\x9b\x00\x01", 4)), 3ULL << 31);
    stream += Header(4, 5) + "rprt";
    ASSERT_EQ(Feed(stream), 0);
    const std::vector<std::string> aligned = Frames();
    ASSERT_EQ(aligned.size(), 3u);
    EXPECT_EQ(aligned[0], "1:00000001676400" "0000000168ee");
    EXPECT_EQ(aligned[1], "0:00000001658884" "00000001419a" "000000010910");
    EXPECT_EQ(aligned[2], "0:00000001419b0001" "000000010910");
    EXPECT_DOUBLE_EQ(host.video[1].timestamp, 1.0);
    EXPECT_DOUBLE_EQ(host.video[2].timestamp, 1.5);

    // The same bytes cut inside a header (100 + 28) and with whole packets joined.
    host.video.clear();
    MirrorParseState again;
    ASSERT_TRUE(again.SetKey(kKey, kIv));
    again.out = state.out;
    ASSERT_GT(stream.size(), 400u);
    const size_t cuts[] = {0, 100, 128, 400, stream.size()};
    for (size_t i = 0; i + 1 < std::size(cuts); ++i)
        ASSERT_EQ(DecryptData(reinterpret_cast<const uint8_t*>(stream.data()) + cuts[i], cuts[i + 1] - cuts[i], again), 0);
    EXPECT_EQ(Frames(), aligned);
}

// The stream thread's receive puts header and payload straight into place;
// packets that arrive joined, split or behind a packet that needs no buffer
// come out as the copying parser hands them over.
TEST_F(MirrorParserTest, ReceivingStraightIntoPlaceGivesTheSameHandOvers)
{
    SenderCipher cipher;
    std::string stream = CodecPacket(0x06);
    stream += cipher.Video(Nal("\x65\x88\x84") + Nal("\x41\x9a"), 1ULL << 32);
    stream += Header(0, 2);
    stream += cipher.Video(Nal(std::string(3000, 'p')), 3ULL << 31);
    stream += Header(4, 5) + "rprt";
    stream += cipher.Video(Nal(std::string("\x41\x9b\x00\x01", 4)), 2ULL << 32);
    ASSERT_EQ(Feed(stream), 0);
    const std::vector<std::string> expected = Frames();
    ASSERT_EQ(expected.size(), 4u);

    // Whole, in two halves, and byte runs that end inside headers and payloads.
    const std::vector<std::vector<size_t>> cutsList = {
        {0, stream.size()}, {0, stream.size() / 2, stream.size()}, {0, 100, 128, 200, 3300, 3400, stream.size()}};
    for (const auto& cuts : cutsList) {
        host.video.clear();
        MirrorParseState into;
        ASSERT_TRUE(into.SetKey(kKey, kIv));
        into.out = state.out;
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        for (size_t i = 0; i + 1 < cuts.size(); ++i) {
            const size_t length = cuts[i + 1] - cuts[i];
            ASSERT_EQ(::send(pair[0], stream.data() + cuts[i], length, 0), static_cast<ssize_t>(length));
            size_t got = 0;
            while (got < length) {
                const ssize_t n = ReceiveMirrorData(pair[1], into);
                ASSERT_GT(n, 0);
                got += static_cast<size_t>(n);
            }
        }
        ::close(pair[0]);
        EXPECT_EQ(ReceiveMirrorData(pair[1], into), 0); // the sender closed
        ::close(pair[1]);
        EXPECT_EQ(Frames(), expected) << cuts.size();
        EXPECT_FALSE(into.error);
    }
    EXPECT_EQ(owner.pool.Size(), 8u);
}

TEST_F(MirrorParserTest, VideoPayloadsShareOneKeystreamThatCodecPacketsDoNotAdvance)
{
    // 10 and 22 bytes decrypt as one 32-byte keystream with a codec packet between.
    SenderCipher cipher;
    const std::string first = Nal(std::string(6, 'a'));
    const std::string second = Nal(std::string(18, 'b'));
    ASSERT_EQ(first.size() + second.size(), 32u);
    std::string stream = cipher.Video(first);
    stream += CodecPacket(0x02);
    stream += cipher.Video(second);
    ASSERT_EQ(Feed(stream), 0);
    ASSERT_EQ(host.video.size(), 3u);
    EXPECT_EQ(host.video[2].bytes, std::string("\0\0\0\1", 4) + std::string(18, 'b') + std::string("\0\0\0\1\x09\x10", 6));
}

TEST_F(MirrorParserTest, CodecPacketsCountOnlyWithTheirOptionBitsAndWhole)
{
    const std::string avcc = Avcc(kSps, kPps);
    for (const auto& [option, handed] : {std::pair<uint8_t, bool>{0x01, false}, {0x18, false}, {0x02, true},
                                         {0x04, true}, {0x16, true}}) {
        host.video.clear();
        ASSERT_EQ(Feed(Header(static_cast<uint32_t>(avcc.size()), 1, option) + avcc), 0);
        EXPECT_EQ(host.video.size(), handed ? 1u : 0u) << int(option);
    }
    // A record whose PPS runs past the payload is dropped, and parsing goes on.
    host.video.clear();
    const std::string cut = avcc.substr(0, avcc.size() - 1);
    ASSERT_EQ(Feed(Header(static_cast<uint32_t>(cut.size()), 1, 0x02) + cut + Header(3, 1, 0x02) + "abc"), 0);
    EXPECT_TRUE(host.video.empty());
    EXPECT_FALSE(state.error);
}

TEST_F(MirrorParserTest, SizeLimitsAndNalLengths)
{
    // A 5 MiB heartbeat is read whole; one byte more closes the connection.
    ASSERT_EQ(Feed(Header(kMirrorMaxPayload, 2) + std::string(kMirrorMaxPayload, 'h')), 0);
    SenderCipher cipher;
    // The largest video payload that fits a buffer with its delimiter.
    ASSERT_EQ(Feed(cipher.Video(Nal(std::string(1048570 - 4, 'v')))), 0);
    ASSERT_EQ(host.video.size(), 1u);
    EXPECT_EQ(host.video[0].bytes.size(), 1048576u);
    // A NAL length of 0 gives a bare start code; a length past the end stops
    // the rewrite but the unit is still handed over.
    ASSERT_EQ(Feed(cipher.Video(Nal("") + Nal("\x41") + std::string("\0\0\0\x09\x41", 5))), 0);
    ASSERT_EQ(host.video.size(), 2u);
    EXPECT_EQ(Hex(host.video[1].bytes), "00000001" "0000000141" "0000000141" "000000010910");
    EXPECT_FALSE(state.error);
    // One byte too many for a buffer: logged, and the rest of the connection drained.
    ASSERT_EQ(Feed(cipher.Video(Nal(std::string(1048571 - 4, 'v')))), 0);
    EXPECT_TRUE(state.error);
    EXPECT_EQ(host.video.size(), 2u);
    EXPECT_EQ(owner.pool.Size(), 8u);

    MirrorParseState fresh;
    EXPECT_EQ(DecryptData(reinterpret_cast<const uint8_t*>(Header(kMirrorMaxPayload + 1, 2).data()), 128, fresh), -1);
}

TEST(MirrorTime, NtpTimesConvertWithoutOverflow)
{
    EXPECT_EQ(NtpToMilliseconds(0), 0u);
    EXPECT_EQ(NtpToMilliseconds(3ULL << 31), 1500u);
    // An NTP-era time (seconds since 1900, beyond 2^32 ms).
    const uint64_t seconds = 3900000000ULL;
    EXPECT_EQ(NtpToMilliseconds(seconds << 32 | 0x80000000u), seconds * 1000 + 500);
}

// ---------------------------------------------------------------- jitter buffer

class JitterTest : public ::testing::Test {
protected:
    std::unique_ptr<JitterBuffer> Make(uint32_t delay, uint32_t gapWait, size_t maxBytes = kJitterDefaultMaxBytes)
    {
        return std::make_unique<JitterBuffer>(delay, gapWait, [this] { return now; }, maxBytes);
    }
    // Inserts `sequence` at the current time (false when refused), then drains.
    bool Arrive(JitterBuffer& jb, uint16_t sequence, size_t size = 16)
    {
        JitterPacket* p = jb.TakeNode(size);
        p->length = size;
        p->sequence = sequence;
        p->arrivalUs = now;
        const bool taken = jb.Insert(p);
        if (!taken)
            jb.Release(p);
        Drain(jb);
        return taken;
    }
    void Drain(JitterBuffer& jb)
    {
        int gap = 0;
        while (JitterPacket* p = jb.Pop(&gap)) {
            played.push_back(std::to_string(p->sequence) + (gap ? "!" : ""));
            gap = 0;
            jb.RemoveHead();
            jb.Release(p);
        }
    }
    int64_t now = 1000000;
    std::vector<std::string> played;
};

TEST_F(JitterTest, ReorderedPacketsPlayInSequenceAfterTheInitialDelay)
{
    auto jb = Make(600000, 100000);
    Arrive(*jb, 5);
    now += 600000; // not yet: the delay is "more than"
    Arrive(*jb, 7);
    EXPECT_TRUE(played.empty());
    now += 1;
    Arrive(*jb, 6);
    EXPECT_EQ(played, (std::vector<std::string>{"5", "6", "7"}));
}

TEST_F(JitterTest, GapsArePlayedThroughAfterTheGapWait)
{
    const struct {
        uint32_t delay, gapWait;
    } formats[] = {{100000, 20000}, {600000, 100000}};
    for (const auto& f : formats) {
        played.clear();
        auto jb = Make(0, f.gapWait);
        Arrive(*jb, 5);
        Arrive(*jb, 7);
        now += f.gapWait;
        Arrive(*jb, 9); // 7 is not late enough yet
        EXPECT_EQ(played, (std::vector<std::string>{"5"}));
        now += 1;
        Arrive(*jb, 10);
        // 7 goes with the gap flag, then 9 waits for 8 in its turn.
        EXPECT_EQ(played, (std::vector<std::string>{"5", "7!"}));
        // After a gap reset the packets behind it start a new sequence at once.
        jb->Reset(0, 10000);
        Drain(*jb);
        EXPECT_EQ(played, (std::vector<std::string>{"5", "7!", "9", "10"}));
    }
}

TEST_F(JitterTest, SequenceNumbersWrapAndLateOrDuplicatePacketsAreRefused)
{
    auto jb = Make(0, 1000000);
    for (uint16_t s : {65534, 0, 65535, 1})
        EXPECT_TRUE(Arrive(*jb, s)) << s;
    EXPECT_EQ(played, (std::vector<std::string>{"65534", "65535", "0", "1"}));
    EXPECT_FALSE(Arrive(*jb, 1));     // played already
    EXPECT_FALSE(Arrive(*jb, 65000)); // older than expected
    EXPECT_TRUE(Arrive(*jb, 4));
    EXPECT_FALSE(Arrive(*jb, 4)); // duplicate of the tail
    EXPECT_TRUE(Arrive(*jb, 3));
    EXPECT_FALSE(Arrive(*jb, 3)); // duplicate inside the list

    auto fresh = Make(0, 1000000);
    played.clear();
    EXPECT_TRUE(Arrive(*fresh, 0));
    EXPECT_FALSE(Arrive(*fresh, 65535)); // before the first packet
}

TEST_F(JitterTest, AFloodStaysUnderTheBoundAndTheOldestGoFirst)
{
    // Nothing is released during the initial delay, so every packet stays.
    const size_t each = sizeof(JitterPacket) + 1000;
    const size_t bound = 10 * each;
    auto jb = Make(600000, 100000, bound);
    for (uint16_t s = 0; s < 5000; ++s) {
        ASSERT_TRUE(Arrive(*jb, s, 1000)) << s;
        ASSERT_LE(jb->HeldBytes(), bound);
    }
    EXPECT_EQ(jb->HeldBytes(), bound);
    // Far ahead, behind and inside the window: held or refused, never more.
    EXPECT_TRUE(Arrive(*jb, 30000, 1000));
    EXPECT_FALSE(Arrive(*jb, 4995, 1000)); // a duplicate of a held one
    EXPECT_FALSE(Arrive(*jb, 100, 1000));  // dropped already: late now
    EXPECT_FALSE(Arrive(*jb, 7, bound));   // larger than the whole bound
    EXPECT_LE(jb->HeldBytes(), bound);
    // What is left plays in order: the newest, the oldest dropped.
    now += 600001;
    Drain(*jb);
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played, (std::vector<std::string>{"4991", "4992", "4993", "4994", "4995", "4996", "4997", "4998",
                                                "4999", "30000!"}));
    EXPECT_EQ(jb->HeldBytes(), 0u);
}

TEST_F(JitterTest, PacketsHalfTheSequenceSpaceAheadAreRefused)
{
    auto jb = Make(0, 1000000);
    EXPECT_TRUE(Arrive(*jb, 10));
    EXPECT_TRUE(Arrive(*jb, 12 + 32766)); // the farthest that still counts as ahead
    EXPECT_FALSE(Arrive(*jb, 11 + 32768));
}

TEST_F(JitterTest, AClockThatWentBackCountsAsExpired)
{
    auto jb = Make(600000, 100000);
    Arrive(*jb, 1);
    now -= 5;
    Drain(*jb);
    EXPECT_EQ(played, (std::vector<std::string>{"1"}));
}

// ---------------------------------------------------------------- audio packets

TEST(AudioPackets, RtpHeadersAndTheirExtensions)
{
    std::string rtp = std::string("\x80\x60\xff\xfe\x01\x02\x03\x04\0\0\0\0", 12) + "payload";
    RtpAudioPacket p;
    ASSERT_TRUE(ParseRtpAudioPacket(reinterpret_cast<const uint8_t*>(rtp.data()), rtp.size(), p));
    EXPECT_EQ(p.sequence, 65534);
    EXPECT_EQ(p.rtpTime, 0x01020304u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.payload), p.payloadLength), "payload");
    // An extension of 2 words: the payload starts at byte 24.
    std::string ext = std::string("\x90\x60\0\1\0\0\0\0\0\0\0\0\xbe\xde\0\x02", 16) + "12345678" + "x";
    ASSERT_TRUE(ParseRtpAudioPacket(reinterpret_cast<const uint8_t*>(ext.data()), ext.size(), p));
    EXPECT_EQ(p.payload - reinterpret_cast<const uint8_t*>(ext.data()), 24);
    EXPECT_FALSE(ParseRtpAudioPacket(reinterpret_cast<const uint8_t*>(ext.data()), 23, p));
    EXPECT_FALSE(ParseRtpAudioPacket(reinterpret_cast<const uint8_t*>(rtp.data()), 11, p));
    EXPECT_FALSE(ParseRtpAudioPacket(reinterpret_cast<const uint8_t*>(ext.data()), 15, p));
}

TEST(AudioPackets, SyncPacketsAndPresentationTimes)
{
    // NTP 2,208,988,800.5 s is 500 ms after 1970.
    std::string sync = std::string("\x90\xd4\0\x07\0\0\0\0", 8) + std::string("\x83\xaa\x7e\x80\x80\0\0\0", 8)
                       + std::string("\xff\xff\xff\x00", 4);
    AudioSync s;
    ASSERT_TRUE(ParseSyncPacket(reinterpret_cast<const uint8_t*>(sync.data()), sync.size(), s));
    EXPECT_EQ(s.timeMs, 500);
    EXPECT_EQ(s.rtpTime, 0xFFFFFF00u);
    // 44,100 samples after the sync, across the RTP wrap; and before it.
    EXPECT_EQ(AudioPresentationMs(s, 0xFFFFFF00u + 44100u), 500 + 1000 + 180);
    EXPECT_EQ(AudioPresentationMs(s, 0xFFFFFF00u - 4410u), 500 - 100 + 180);
    AudioSync untouched;
    for (size_t length : {19u, 21u}) {
        std::string b = sync;
        b.resize(length, '\0');
        EXPECT_FALSE(ParseSyncPacket(reinterpret_cast<const uint8_t*>(b.data()), b.size(), untouched));
    }
    sync[1] = '\xd3';
    EXPECT_FALSE(ParseSyncPacket(reinterpret_cast<const uint8_t*>(sync.data()), sync.size(), untouched));
}

TEST(AudioPackets, CbcCoversWholeBlocksAndLeavesTheTailPlain)
{
    std::string plain(1000, '\0');
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<char>(i * 7);
    std::string data = plain;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey, kIv);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<uint8_t*>(&data[0]), &n, reinterpret_cast<const uint8_t*>(plain.data()), 992);
    EVP_CIPHER_CTX_free(ctx);
    ASSERT_NE(data.substr(0, 992), plain.substr(0, 992));
    ASSERT_TRUE(DecryptAudioPayload(kKey, kIv, reinterpret_cast<uint8_t*>(&data[0]), data.size()));
    EXPECT_EQ(data, plain);
}

} // namespace

TEST(VolumeText, FiniteDecibelsGiveALevelAndAnythingElseNone)
{
    const struct {
        const char* text;
        std::optional<float> level;
    } cases[] = {
        {"volume: -15.500000\r\n", 14.5f},
        {"volume: 0.000000\r\n", 30.0f},
        {"volume: -144.000000\r\n", 0.0f},
        {"volume: -30.000000", 0.0f},
        {"volume: 5.000000\r\n", 30.0f},
        {"volume: --5.000000\r\n", std::nullopt},
        {"volume: -nan\r\n", std::nullopt},
        {"volume: -inf\r\n", std::nullopt},
        {"volume: \r\n", std::nullopt},
        {"volume: -5 dB\r\n", std::nullopt},
        {"progress: 1/2/3\r\nvolume: -5\r\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VolumeLevelFromText(c.text), c.level) << c.text;
}
