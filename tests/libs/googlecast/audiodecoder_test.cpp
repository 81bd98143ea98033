// The Google Cast audio decoder on ffmpeg-made AAC (raw and ADTS) and Opus,
// checked against ffmpeg's and libopus' own decodes.
#include <gtest/gtest.h>

#include <opus/opus.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>

#include "audiotestmedia.h"
#include "libs/mediaframework/audiodecoder.h"
#include "tests/libs/googlecast/hostdouble.h"

using namespace orvanti::rembrel::sdk;
using namespace audiotest;

namespace {

// An upper limit for a decoder that has stopped answering; a normal run ends as soon as the count
// is reached.
constexpr std::chrono::seconds kDeadline{30};
// In 16-bit stereo this is 1440 samples per channel, or 30 ms at 48 kHz.
constexpr int kOpusPcmBytes = 5760;

// The host side: hands out PCM buffers and records what arrives.
class PcmSink : public casttest::QuietConnection {
public:
    // The sink owns every buffer it handed out, so it must outlive the decoder. The tests see to
    // that by giving the decoder an inner scope.
    ~PcmSink() override
    {
        for (RembrelFrameBuffer* b : made_) {
            std::free(b->data);
            delete b;
        }
    }
    void CBInitAudio(bool, RembrelInterfaceAudioDataType_ type, int rate, int channels, int, int size) override
    {
        EXPECT_EQ(type, ENUM_INTERFACE_DATA_PCM_DATA);
        inits.push_back({rate, channels, size});
    }
    void CBDeInitAudio(bool, RembrelInterfaceAudioDataType_) override { ++deinits; }
    // Grants the full count with new buffers each time and reuses none, so a decoder is never
    // short of them here.
    int CBAllocateAudio(const CBAudioDataStruct_ d, int count, std::vector<RembrelFrameBuffer*>& out) override
    {
        for (int i = 0; i < count; ++i) {
            auto* b = new RembrelFrameBuffer;
            b->data = std::malloc(size_t(d.size));
            b->dataSize = d.size;
            // Kept separately because dataSize is later compared as the number of bytes filled in,
            // and the buffer would then no longer tell how much it can hold.
            capacity_[b] = d.size;
            made_.push_back(b);
            out.push_back(b);
        }
        return count;
    }
    int CBReceiveAudio(RembrelFrameBuffer* b, bool) override
    {
        EXPECT_LE(b->dataSize, capacity_[b]);
        EXPECT_EQ(b->dataType, ENUM_INTERFACE_DATA_PCM_DATA);
        const auto* p = static_cast<const uint8_t*>(b->data);
        pcm.insert(pcm.end(), p, p + b->dataSize);
        sizes.push_back(b->dataSize);
        // Hands the buffer back to its owner. This comes last, since its contents must not be read
        // once the owner may fill it again.
        b->owner->AudioFrameComplete(b);
        return 0;
    }

    struct Init {
        int rate, channels, size;
    };
    // The vectors have no lock of their own; the tests read them after the decoder has been
    // destroyed.
    std::vector<Init> inits;
    std::atomic<int> deinits{0};
    Bytes pcm;
    std::vector<int> sizes;

private:
    std::vector<RembrelFrameBuffer*> made_;
    std::map<RembrelFrameBuffer*, int> capacity_;
};

// Owner of the compressed input. It counts the buffers the decoder gives back, which tells when
// their memory is no longer needed, not that their PCM has been delivered.
class Sender : public RembrelFrameCompletionInterface {
public:
    void VideoFrameComplete(RembrelFrameBuffer*) override {}
    void AudioFrameComplete(RembrelFrameBuffer*) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++total_;
        cv_.notify_all();
    }
    bool WaitForTotal(int n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is checked under the mutex that guards the count, so a completion arriving
        // just before the wait is not missed. The count is never reset, so n is the total over the
        // sender's life.
        return cv_.wait_for(lock, kDeadline, [&] { return total_ >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int total_ = 0;
};

// Holds the compressed data together with the frame buffers that point into it. It must therefore
// stay alive until the decoder has completed every buffer, which DecodeAll() waits for.
struct Input {
    std::vector<Bytes> bytes;
    std::vector<RembrelFrameBuffer> buffers;

    Input(const Bytes& config, int configType, const std::vector<Bytes>& frames, int frameType, Sender* owner,
          int rate = 0, int channels = 0)
    {
        bytes.push_back(config);
        bytes.insert(bytes.end(), frames.begin(), frames.end());
        // Both vectors reach their final size before a pointer into them is taken; growing them
        // later could leave the decoder with dangling addresses.
        buffers.resize(bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i) {
            RembrelFrameBuffer& b = buffers[i];
            b.data = bytes[i].data();
            b.dataSize = int32_t(bytes[i].size());
            // The configuration goes first, as buffer 0, and the frames follow in order.
            b.dataType = i == 0 ? configType : frameType;
            b.sampleRateOrWidth = rate;
            b.channelsOrHeight = channels;
            // Steps of 10 ms only make the times rise; they do not follow the real frame length,
            // which for 1024 samples at 48 kHz is about 21 ms.
            b.timestamp = 0.01 * double(i);
            b.owner = owner;
        }
    }
};

// The configuration buffer counts too: one configuration and 30 frames need 31 completions. A
// failed ASSERT leaves only this function, and the calling test goes on to its own checks.
void DecodeAll(RembrelAudioDecoder& decoder, Input& input, Sender& sender)
{
    for (RembrelFrameBuffer& b : input.buffers)
        ASSERT_EQ(decoder.Decode(&b), 0);
    ASSERT_TRUE(sender.WaitForTotal(int(input.buffers.size())));
}

// Reads both sides as little-endian 16-bit samples, so the bytes ff ff are -1 and not 65535. Only
// the common length is compared and empty input gives 0, so a caller has to check the sizes as
// well.
int MaxSampleDifference(const Bytes& a, const Bytes& b)
{
    int worst = 0;
    for (size_t i = 0; i + 1 < a.size() && i + 1 < b.size(); i += 2) {
        const int x = int16_t(a[i] | a[i + 1] << 8);
        const int y = int16_t(b[i] | b[i + 1] << 8);
        worst = std::max(worst, std::abs(x - y));
    }
    return worst;
}

struct AacFixture {
    TempDir dir;
    Bytes config;
    std::vector<Bytes> raw;
    std::vector<Bytes> whole;
    Bytes oracle;

    // The steps depend on each other and stop at the first failure: encode, let ffmpeg decode the
    // result, split it into frames, load the reference. An empty reference counts as failure,
    // since a comparison against nothing would pass.
    bool Make()
    {
        const std::string aac = dir.Path("tone.aac");
        return audiotest::Run("ffmpeg -nostdin -y -loglevel error -f lavfi -i \"aevalsrc=" + SignalExpression(2) +
                   ":s=48000:d=0.6\" -c:a aac -b:a 128k -f adts '" + aac + "'") &&
               audiotest::Run("ffmpeg -nostdin -y -loglevel error -i '" + aac + "' -f s16le '" + dir.Path("oracle.raw") + "'") &&
               SplitAdts(ReadFile(aac), &config, &raw, &whole) && !(oracle = ReadFile(dir.Path("oracle.raw"))).empty();
    }
};

} // namespace

TEST(CastAudioDecoderTest, AacRawAndAdtsDecodeAsFfmpegDoes)
{
    AacFixture f;
    ASSERT_TRUE(f.Make());
    struct Case {
        const char* name;
        int configType;
        const std::vector<Bytes>* frames;
    };
    // The same audio goes in twice, as bare frames and as ADTS frames, and both must give the PCM
    // that ffmpeg gives.
    for (const Case c : {Case{"raw", ENUM_INTERFACE_DATA_AAC_CONFIG_DATA, &f.raw},
                         Case{"adts", ENUM_INTERFACE_DATA_AAC_ADTS_CONFIG_DATA, &f.whole}}) {
        SCOPED_TRACE(c.name);
        Sender sender;
        PcmSink sink;
        {
            // The inner scope destroys the decoder before the sink is examined, while the sink and
            // the sender it calls are still alive.
            RembrelAudioDecoder decoder;
            ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_AAC), 0);
            Input input(f.config, c.configType, *c.frames, ENUM_INTERFACE_DATA_AAC, &sender);
            DecodeAll(decoder, input, sender);
        }
        ASSERT_EQ(sink.inits.size(), 1u);
        EXPECT_EQ(sink.inits[0].rate, 48000);
        EXPECT_EQ(sink.inits[0].channels, 2);
        // One AAC frame: 1024 samples times 2 channels times 2 bytes.
        EXPECT_EQ(sink.inits[0].size, 4096);
        EXPECT_EQ(sink.pcm.size(), f.oracle.size());
        // Allows a difference of one step per sample, as two decoders may round differently. The
        // size check above covers what this comparison would not see.
        EXPECT_LE(MaxSampleDifference(sink.pcm, f.oracle), 1);
    }
}

TEST(CastAudioDecoderTest, CorruptedAacFrameGivesNoPcm)
{
    AacFixture f;
    ASSERT_TRUE(f.Make());
    std::vector<Bytes> frames = f.raw;
    // Keeps the length and replaces only the content, so the damage is in the data and not in the
    // framing.
    frames[5] = Bytes(frames[5].size(), 0xff);
    Sender sender;
    PcmSink sink;
    {
        RembrelAudioDecoder decoder;
        ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_AAC), 0);
        Input input(f.config, ENUM_INTERFACE_DATA_AAC_CONFIG_DATA, frames, ENUM_INTERFACE_DATA_AAC, &sender);
        DecodeAll(decoder, input, sender);
    }
    // The bad frame must give neither noise nor silence, and the frames around it must still give
    // one full buffer each.
    EXPECT_EQ(sink.sizes.size(), frames.size() - 1);
    EXPECT_EQ(sink.pcm.size(), (frames.size() - 1) * 4096);
}

// Opus PCM goes out in buffers of at most 5,760 bytes; nothing is lost but the
// carried remainder, and no buffer is written past its size (ASan).
TEST(CastAudioDecoderTest, OpusPacketsOf10And20MsLoseNoSample)
{
    // A 10 ms packet decodes to 1920 bytes and a 20 ms packet to 3840. A buffer of 5760 thus takes
    // exactly three of the first but one and a half of the second, so the decoder has to split a
    // packet across buffers.
    for (const int ms : {10, 20}) {
        SCOPED_TRACE(ms);
        TempDir dir;
        const std::string ogg = dir.Path("tone.ogg");
        ASSERT_TRUE(audiotest::Run("ffmpeg -nostdin -y -loglevel error -f lavfi -i \"aevalsrc=" + SignalExpression(2) +
                        ":s=48000:d=0.5\" -c:a libopus -frame_duration " + std::to_string(ms) + " '" + ogg + "'"));
        Bytes extradata;
        std::vector<Bytes> packets;
        ASSERT_TRUE(Demux(ogg, &extradata, &packets));

        // Bare libopus on the same packets.
        int error = 0;
        OpusDecoder* bare = opus_decoder_create(48000, 2, &error);
        ASSERT_EQ(error, OPUS_OK);
        Bytes oracle;
        // Room for 5760 samples per channel, which is 120 ms at 48 kHz and the longest an Opus
        // packet can be. This counts samples, unlike kOpusPcmBytes.
        std::vector<opus_int16> pcm(5760 * 2);
        for (const Bytes& p : packets) {
            const int n = opus_decode(bare, p.data(), int(p.size()), pcm.data(), 5760, 0);
            ASSERT_GT(n, 0);
            const auto* b = reinterpret_cast<const uint8_t*>(pcm.data());
            // n is the number of samples per channel, hence 4 bytes each for 16-bit stereo.
            oracle.insert(oracle.end(), b, b + n * 4);
        }
        opus_decoder_destroy(bare);

        Sender sender;
        PcmSink sink;
        {
            RembrelAudioDecoder decoder;
            ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_OPUS), 0);
            // The configuration is empty here, so the rate and channel count travel in the buffers
            // themselves.
            Input input({}, ENUM_INTERFACE_DATA_OPUS_CONFIG_DATA, packets, ENUM_INTERFACE_DATA_OPUS, &sender, 48000, 2);
            DecodeAll(decoder, input, sender);
        }
        ASSERT_EQ(sink.inits.size(), 1u);
        EXPECT_EQ(sink.inits[0].size, kOpusPcmBytes);
        for (int s : sink.sizes)
            EXPECT_EQ(s, kOpusPcmBytes);
        // Less than two buffers, or 11520 bytes, may be missing at the end.
        EXPECT_GT(sink.pcm.size() + kOpusPcmBytes * 2, oracle.size());
        // ASSERT, because std::equal is given no end for the reference and would read past it if
        // the decoder's output were longer.
        ASSERT_LE(sink.pcm.size(), oracle.size());
        EXPECT_TRUE(std::equal(sink.pcm.begin(), sink.pcm.end(), oracle.begin()));
    }
}

// An ADTS stream that changes from 48 kHz stereo to 44.1 kHz mono announces
// the PCM stream again; every frame's PCM arrives whole in its own format.
TEST(CastAudioDecoderTest, AdtsFormatChangeReannouncesThePcmStream)
{
    TempDir dir;
    const std::string first = dir.Path("a.aac"), second = dir.Path("b.aac");
    ASSERT_TRUE(audiotest::Run("ffmpeg -nostdin -y -loglevel error -f lavfi -i \"aevalsrc=" + SignalExpression(2) +
                               ":s=48000:d=0.3\" -c:a aac -f adts '" + first + "'"));
    ASSERT_TRUE(audiotest::Run("ffmpeg -nostdin -y -loglevel error -f lavfi -i \"aevalsrc=" + SignalExpression(1) +
                               ":s=44100:d=0.3\" -c:a aac -f adts '" + second + "'"));
    Bytes config1, config2;
    std::vector<Bytes> raw1, whole1, raw2, whole2;
    ASSERT_TRUE(SplitAdts(ReadFile(first), &config1, &raw1, &whole1));
    ASSERT_TRUE(SplitAdts(ReadFile(second), &config2, &raw2, &whole2));
    // Joined without a marker between the two formats, so the change shows only in the ADTS frames
    // themselves.
    std::vector<Bytes> frames = whole1;
    frames.insert(frames.end(), whole2.begin(), whole2.end());

    Sender sender;
    PcmSink sink;
    {
        RembrelAudioDecoder decoder;
        ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_AAC), 0);
        // With an empty configuration, the format has to be taken from the frames from the start.
        Input input({}, ENUM_INTERFACE_DATA_AAC_ADTS_CONFIG_DATA, frames, ENUM_INTERFACE_DATA_AAC, &sender);
        DecodeAll(decoder, input, sender);
    }
    ASSERT_EQ(sink.inits.size(), 2u);
    EXPECT_EQ(sink.inits[0].rate, 48000);
    EXPECT_EQ(sink.inits[0].channels, 2);
    EXPECT_EQ(sink.inits[1].rate, 44100);
    EXPECT_EQ(sink.inits[1].channels, 1);
    EXPECT_EQ(sink.deinits.load(), 2); // the change, and the end
    size_t stereo = 0, mono = 0;
    // A stereo frame gives 4096 bytes and a mono one 2048. Any other size is counted as mono too,
    // so a split or merged buffer upsets the counts below.
    for (int s : sink.sizes)
        (s == 4096 ? stereo : mono) += 1;
    EXPECT_EQ(stereo, whole1.size());
    EXPECT_EQ(mono, whole2.size());
}
