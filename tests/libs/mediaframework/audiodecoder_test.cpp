// The audio decoder with a recording sink: ALAC and AAC-LC made by the ffmpeg
// command line, decoded PCM compared with the source and with FFmpeg's own
// decode; buffer sizes, hand-back of every compressed buffer, closing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "audiotestmedia.h"
#include "recordingowner.h"
#include "libs/mediaframework/audioaac.h"
#include "libs/mediaframework/audiodecoder.h"

using namespace MF_NAMESPACE;
using namespace audiotest;
using namespace std::chrono_literals;

namespace {

using FrameBuffer = MF_NAME(FrameBuffer);
using AudioDecoder = MF_NAME(AudioDecoder);

using Producer = RecordingOwner;

// The host side: allocates PCM buffers, records what arrives and gives each
// buffer back at once (unless holding them).
class RecordingSink : public MF_NAME(ConnectionInterface) {
public:
    // The sink keeps ownership of every PCM buffer it hands out, since CBFreeAudio does nothing.
    // It must therefore outlive the decoder that uses them, which is why the tests declare the
    // sink first.
    ~RecordingSink() override
    {
        for (FrameBuffer* b : made_) {
            std::free(b->data);
            delete b;
        }
    }
    void CBInitVideo(bool, MF_NAME(InterfaceVideoDataType_), int, int) override {}
    void CBInitAudio(bool, MF_NAME(InterfaceAudioDataType_) type, int rate, int channels, int bps,
                     int frameSize) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inits.push_back({type, rate, channels, bps, frameSize});
    }
    void CBDeInitVideo(bool, MF_NAME(InterfaceVideoDataType_)) override {}
    void CBDeInitAudio(bool, MF_NAME(InterfaceAudioDataType_)) override { ++deinits; }
    int CBAllocateVideo(const CBVideoDataStruct_, int, std::vector<FrameBuffer*>&) override { return 0; }
    // Each buffer is listed twice: in out for the decoder and in made_ for the destructor. The
    // full count is returned, so this sink does not play the part of a host that runs short.
    int CBAllocateAudio(const CBAudioDataStruct_ d, int count, std::vector<FrameBuffer*>& out) override
    {
        allocations.push_back({d.size, count});
        for (int i = 0; i < count; ++i) {
            auto* b = new FrameBuffer;
            b->data = std::malloc(size_t(d.size));
            b->size = d.size;
            made_.push_back(b);
            out.push_back(b);
        }
        return count;
    }
    int CBReceiveVideo(FrameBuffer*, bool) override { return 0; }
    // Copies the PCM before the buffer goes back, because its owner may refill it at once. With
    // hold set, the buffer is only remembered, which leaves the decoder one buffer fewer.
    int CBReceiveAudio(FrameBuffer* b, bool) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto* p = static_cast<const uint8_t*>(b->data);
            pcm.insert(pcm.end(), p, p + b->size);
            sizes.push_back(b->size);
            timestamps.push_back(b->timestamp);
            EXPECT_EQ(b->dataType, ENUM_INTERFACE_DATA_PCM_DATA);
            EXPECT_EQ(b->bitsPerSample, 16);
            if (hold)
                held.push_back(b);
        }
        // The hand-back calls into the owner, so it happens after the lock is released. The result
        // is returned separately: a sink that answers -1 has still given its buffer back.
        if (!hold)
            b->owner->AudioFrameComplete(b);
        return receiveResult;
    }
    void CBFreeVideo(std::vector<FrameBuffer*>&) override {}
    void CBFreeAudio(std::vector<FrameBuffer*>&) override {}
    void CBSetVolumeLevel(float) override {}
    void CBGetVolumeLevel(float*) override {}
    void CBNotify(MF_NAME(IntefaceNotifyType_)) override {}
    void CBPasswordRequested() override {}
    double CBGetCurrentPlaybackTime() override { return 0.0; }

    size_t HeldCount()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return held.size();
    }

    struct Init {
        int type, rate, channels, bps, frameSize;
    };
    struct Allocation {
        int size, count;
    };
    std::vector<Init> inits;
    std::vector<Allocation> allocations;
    std::atomic<int> deinits{0};
    Bytes pcm;
    std::vector<int> sizes;
    std::vector<double> timestamps;
    std::vector<FrameBuffer*> held;
    // Has to be set before buffers arrive; those received earlier have already gone back.
    std::atomic<bool> hold{false};
    std::atomic<int> receiveResult{0};

private:
    std::mutex mutex_;
    std::vector<FrameBuffer*> made_;
};

// Compressed buffers over test-owned bytes, one per frame.
struct Input {
    std::vector<Bytes> bytes;
    std::vector<FrameBuffer> buffers;

    // Puts the configuration at index 0, so frame n, counted from 1, is buffers[n]. Both vectors
    // reach their final size before the pointers are taken and must not grow later, because the
    // buffers point into bytes and the producer knows them by address.
    Input(const Bytes& config, int configType, const std::vector<Bytes>& frames, int frameType, Producer* owner)
    {
        bytes.push_back(config);
        bytes.insert(bytes.end(), frames.begin(), frames.end());
        buffers.resize(bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i) {
            FrameBuffer& b = buffers[i];
            b.data = bytes[i].data();
            b.size = int32_t(bytes[i].size());
            b.dataType = i == 0 ? configType : frameType;
            // Gives each buffer its own time in steps of 0.01: the configuration has 0.50 and the
            // fourth frame 0.54. A PCM timestamp can thus be traced to its input.
            b.timestamp = 0.5 + 0.01 * double(i);
            b.isMirror = true;
            b.owner = owner;
        }
    }
};

// Stereo 16-bit ALAC of the test signal, made by the ffmpeg command line.
bool StereoAlac(const TempDir& dir, double seconds, uint32_t frameLength, AlacStream* stream)
{
    // The source stays behind as src.raw in dir, where a test can read it for comparison. If
    // making it fails, the encoder is not run.
    return MakeSource(dir, "src", 2, 16, seconds) && EncodeAlac(dir, "src", 2, 16, frameLength, false, stream);
}

// Queues every buffer of the input and waits until all came back.
void DecodeAll(AudioDecoder& decoder, Input& input, Producer& producer)
{
    // Every Decode must accept its buffer. A failed ASSERT here ends only this helper, not the
    // test that called it.
    for (FrameBuffer& b : input.buffers)
        ASSERT_EQ(decoder.Decode(&b), 0);
    // Waits for the producer's total, so the producer must start fresh. Having all compressed
    // buffers back does not mean that all PCM was delivered: a part-filled buffer may remain.
    ASSERT_TRUE(producer.WaitForTotal(int(input.buffers.size())));
}

} // namespace

TEST(AudioDecoderTest, PcmBufferSizeRule)
{
    struct Case {
        // The expected size is the smallest whole number of frames that reaches the threshold:
        // 1,920 needs three frames for 5,760, while 4,096 fits exactly with one. At 4,095 one
        // frame falls a byte short, so two are taken.
        int frame, threshold, expected;
    } cases[] = {{1920, 4096, 5760}, {1408, 4096, 4224}, {4096, 4096, 4096}, {16384, 4096, 16384},
                 {2048, 4096, 4096}, {4095, 4096, 8190}};
    for (const Case& c : cases)
        EXPECT_EQ(AudioPcmBufferSize(c.frame, c.threshold), c.expected) << c.frame;
}

TEST(AudioDecoderTest, AlacFramesOf352SamplesArriveAsSourcePcmInBuffersOf4224Bytes)
{
    TempDir dir;
    AlacStream stream;
    // 0.2 s at 44,100 Hz is 8,820 samples, which makes 26 frames of 352 with a short last one.
    // Each full frame is 352 x 4 = 1,408 bytes of PCM, and three fill a buffer of 4,224.
    ASSERT_TRUE(StereoAlac(dir, 0.2, 352, &stream));
    const Bytes source = ReadFile(dir.Path("src.raw"));

    Producer producer;
    RecordingSink sink;
    AudioDecoder decoder;
    ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_ALAC), 0);
    Input input(stream.record, ENUM_INTERFACE_DATA_ALAC_CONFIG_DATA, stream.frames, ENUM_INTERFACE_DATA_ALAC,
                &producer);
    DecodeAll(decoder, input, producer);

    ASSERT_EQ(sink.inits.size(), 1u);
    EXPECT_EQ(sink.inits[0].type, ENUM_INTERFACE_DATA_PCM_DATA);
    EXPECT_EQ(sink.inits[0].rate, 44100);
    EXPECT_EQ(sink.inits[0].channels, 2);
    EXPECT_EQ(sink.inits[0].frameSize, 4224);
    ASSERT_EQ(sink.allocations.size(), 1u);
    EXPECT_EQ(sink.allocations[0].size, 4224);
    EXPECT_EQ(sink.allocations[0].count, 16);

    // Three frames per buffer, delivered while the fourth is decoded.
    ASSERT_EQ(sink.sizes.size(), (stream.frames.size() - 1) / 3);
    for (int s : sink.sizes)
        EXPECT_EQ(s, 4224);
    // Index 4 is the fourth frame, as the configuration takes index 0. The buffer carries the time
    // of the frame being decoded when it is delivered, not that of its first samples.
    EXPECT_DOUBLE_EQ(sink.timestamps[0], input.buffers[4].timestamp);
    ASSERT_LE(sink.pcm.size(), source.size());
    EXPECT_TRUE(std::equal(sink.pcm.begin(), sink.pcm.end(), source.begin()));
    for (FrameBuffer& b : input.buffers)
        EXPECT_EQ(producer.Returns(&b), 1);

    // The same record again still restarts the output.
    FrameBuffer again = input.buffers[0];
    // The copy has an address of its own, so the producer sees it as a new buffer and the total
    // rises by one. The restart closes the output once and allocates a second set; Close then
    // accounts for the second deinit.
    ASSERT_EQ(decoder.Decode(&again), 0);
    ASSERT_TRUE(producer.WaitForTotal(int(input.buffers.size()) + 1));
    EXPECT_EQ(sink.deinits.load(), 1);
    EXPECT_EQ(sink.allocations.size(), 2u);
    decoder.Close();
    EXPECT_EQ(sink.deinits.load(), 2);
}

TEST(AudioDecoderTest, AacLcDecodesAsFfmpegDoesConvertedToS16)
{
    TempDir dir;
    const std::string aac = dir.Path("tone.aac");
    ASSERT_TRUE(audiotest::Run("ffmpeg -nostdin -y -loglevel error -f lavfi -i \"aevalsrc=" + SignalExpression(2)
                    + ":s=44100:d=0.5\" -c:a aac -b:a 128k -f adts '" + aac + "'"));
    // FFmpeg's decode is the reference because AAC is lossy and the source itself would not match.
    ASSERT_TRUE(audiotest::Run("ffmpeg -nostdin -y -loglevel error -i '" + aac + "' -f s16le '" + dir.Path("oracle.raw") + "'"));
    Bytes config;
    std::vector<Bytes> frames;
    // Takes the ADTS stream apart into a configuration and bare frames, the two kinds of buffer
    // that Input builds.
    ASSERT_TRUE(SplitAdts(ReadFile(aac), &config, &frames, nullptr));
    const Bytes oracle = ReadFile(dir.Path("oracle.raw"));

    Producer producer;
    RecordingSink sink;
    AudioDecoder decoder;
    ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_AAC), 0);
    Input input(config, ENUM_INTERFACE_DATA_AAC_CONFIG_DATA, frames, ENUM_INTERFACE_DATA_AAC, &producer);
    DecodeAll(decoder, input, producer);

    ASSERT_EQ(sink.inits.size(), 1u);
    EXPECT_EQ(sink.inits[0].rate, 44100);
    EXPECT_EQ(sink.inits[0].channels, 2);
    // 1,024 stereo samples of 16 bits make 4,096 bytes, so each frame fills one buffer. Nothing is
    // left part-filled, and the PCM can be compared over its whole length, unlike in the ALAC test
    // above.
    EXPECT_EQ(sink.inits[0].frameSize, 4096);
    EXPECT_EQ(sink.sizes.size(), frames.size());
    EXPECT_EQ(sink.pcm.size(), oracle.size());
    EXPECT_TRUE(sink.pcm == oracle) << "PCM differs from FFmpeg's decode";
}

TEST(AudioDecoderTest, EldConfigurationOpensTheDecoder)
{
    const uint8_t eld[] = {0xF8, 0xE8, 0x50, 0x00};
    int rate = 0;
    int channels = 0;
    // The configuration is checked in three stages, parser, codec and full decoder, so a failure
    // points to the layer that caused it.
    ASSERT_TRUE(ParseAudioSpecificConfig(eld, sizeof eld, &rate, &channels));
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 2);
    AudioAacCodec codec;
    ASSERT_TRUE(codec.Open(eld, sizeof eld));
    // A hand-made frame (no encoder makes ELD here): all-zero bytes decode
    // to one frame of 480 stereo samples.
    const Bytes zeros(16, 0);
    ASSERT_TRUE(codec.DecodeFrame(zeros.data(), zeros.size()));
    EXPECT_EQ(codec.Samples(), 480);
    EXPECT_EQ(codec.Channels(), 2);
    EXPECT_EQ(codec.SampleRate(), 44100);

    // Through the decoder: three 1,920-byte frames to each 5,760-byte buffer.
    Producer producer;
    RecordingSink sink;
    AudioDecoder decoder;
    ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_AAC), 0);
    // Seven frames are needed for two deliveries: the fourth frame sends off the first three, and
    // the seventh sends off frames four to six. The seventh itself stays in a third buffer, which
    // is not delivered.
    Input input(Bytes(eld, eld + sizeof eld), ENUM_INTERFACE_DATA_AAC_CONFIG_DATA, std::vector<Bytes>(7, zeros),
                ENUM_INTERFACE_DATA_AAC, &producer);
    DecodeAll(decoder, input, producer);
    ASSERT_EQ(sink.inits.size(), 1u);
    EXPECT_EQ(sink.inits[0].frameSize, 5760);
    ASSERT_EQ(sink.allocations.size(), 1u);
    EXPECT_EQ(sink.allocations[0].size, 5760);
    EXPECT_EQ(sink.sizes, std::vector<int>({5760, 5760}));
}

TEST(AudioDecoderTest, RefusedAacConfigurationKeepsTheStreamSilent)
{
    Producer producer;
    RecordingSink sink;
    AudioDecoder decoder;
    ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_AAC), 0);
    // Without an accepted configuration the frames are still taken and handed back, as DecodeAll
    // requires, but the sink is asked neither to start audio nor to allocate buffers.
    Input input(Bytes{0xff, 0xff}, ENUM_INTERFACE_DATA_AAC_CONFIG_DATA, {Bytes(16, 0), Bytes(3, 0xff)},
                ENUM_INTERFACE_DATA_AAC, &producer);
    DecodeAll(decoder, input, producer);
    EXPECT_TRUE(sink.inits.empty());
    EXPECT_TRUE(sink.allocations.empty());
}

TEST(AudioDecoderTest, RefusedPcmFlushesAndEveryCompressedBufferComesBackOnce)
{
    TempDir dir;
    AlacStream stream;
    ASSERT_TRUE(StereoAlac(dir, 1.0, 0, &stream));

    Producer producer;
    RecordingSink sink;
    // The sink still copies each PCM buffer and gives it back, and only then reports failure, so
    // the decoder has to react to the result alone.
    sink.receiveResult = -1;
    AudioDecoder decoder;
    ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_ALAC), 0);
    Input input(stream.record, ENUM_INTERFACE_DATA_ALAC_CONFIG_DATA, stream.frames, ENUM_INTERFACE_DATA_ALAC,
                &producer);
    DecodeAll(decoder, input, producer);
    // The wait in DecodeAll ends as soon as the total is reached. The pause leaves time for a
    // surplus return to arrive and spoil the counts below.
    std::this_thread::sleep_for(100ms);
    for (FrameBuffer& b : input.buffers)
        EXPECT_EQ(producer.Returns(&b), 1);
    // How many PCM buffers get through depends on how many inputs each flush catches, so only the
    // first one is certain.
    EXPECT_GE(sink.sizes.size(), 1u);
}

// An ALAC decoder whose sink keeps every PCM buffer, fed one real
// 4,096-sample frame many times (each fills a buffer): after the
// configuration and 16 frames its thread waits for a buffer with one more.
class HeldOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StereoAlac(dir_, 0.2, 0, &stream_));
        // Set before Init so that not even the first PCM buffer is given back.
        sink.hold = true;
        ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_ALAC), 0);
    }
    void MakeInput(int frames)
    {
        // Repeats the second frame because the last one of a stream may be short and would not
        // fill a buffer. With the configuration added, the input has frames + 1 buffers.
        input = std::make_unique<Input>(stream_.record, ENUM_INTERFACE_DATA_ALAC_CONFIG_DATA,
                                        std::vector<Bytes>(size_t(frames), stream_.frames[1]),
                                        ENUM_INTERFACE_DATA_ALAC, &producer);
    }

    TempDir dir_;
    AlacStream stream_;
    Producer producer;
    RecordingSink sink;
    std::unique_ptr<Input> input;
    AudioDecoder decoder; // closed before the input and the sink go
};

TEST_F(HeldOutputTest, DecodeWaitsWhen17AreQueuedAndCloseEndsTheWaitWithMinusOne)
{
    MakeInput(40);
    std::atomic<int> accepted{0};
    // Starts at 1, a value that is neither the accepted result 0 nor the -1 expected after Close.
    std::atomic<int> lastResult{1};
    // The feeding needs its own thread, because the 36th Decode blocks until Close is called.
    std::thread feeder([&] {
        for (FrameBuffer& b : input->buffers) {
            const int r = decoder.Decode(&b);
            lastResult = r;
            if (r != 0)
                return;
            ++accepted;
        }
    });
    // Config, 16 frames held by the sink, one waiting for a PCM buffer, 17 queued.
    const auto end = std::chrono::steady_clock::now() + Producer::kDeadline;
    while (accepted.load() < 35 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    // Reaching 35 is not enough; the pause shows that the count stays there. A last result of 0
    // then means that the blocked call has not returned.
    std::this_thread::sleep_for(300ms);
    // These checks are EXPECT so that the test goes on to Close and join; leaving with a joinable
    // thread would terminate the program.
    EXPECT_EQ(accepted.load(), 35);
    EXPECT_EQ(sink.HeldCount(), 16u);
    EXPECT_EQ(lastResult.load(), 0);
    // Close must come before join, since the feeder sits in Decode and ends only when that call
    // returns -1.
    decoder.Close();
    feeder.join();
    EXPECT_EQ(lastResult.load(), -1);
    EXPECT_EQ(accepted.load(), 35);
}

TEST_F(HeldOutputTest, FlushHandsEveryQueuedBufferBackToItsOwner)
{
    // With the configuration this makes 35 buffers, exactly what Decode takes before it blocks, so
    // the test can feed them from its own thread.
    MakeInput(34);
    for (FrameBuffer& b : input->buffers)
        ASSERT_EQ(decoder.Decode(&b), 0);
    // The configuration and 16 frames are back. Of the other 18 buffers, one is with the decoder
    // thread, which waits for PCM space, and 17 are queued.
    ASSERT_TRUE(producer.WaitForTotal(17));
    const auto end = std::chrono::steady_clock::now() + Producer::kDeadline;
    while (sink.HeldCount() < 16 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    // Gives the decoder thread time to take its next frame and reach that wait; otherwise the
    // numbers below could differ.
    std::this_thread::sleep_for(100ms);
    decoder.Flush();
    // 17 earlier returns and 17 from the queue make 34. The total is read without waiting, so
    // Flush must have handed them back before it returned. The frame in the decoder's hands
    // follows on Close, which makes 35.
    EXPECT_EQ(producer.Total(), 34);
    decoder.Close();
    EXPECT_EQ(producer.Total(), 35);
    EXPECT_TRUE(producer.EachOnce());
}

TEST(AudioDecoderTest, OtherTypesAndFramesBeforeConfigurationGoBackUndecoded)
{
    Producer producer;
    RecordingSink sink;
    {
        AudioDecoder pcmDecoder;
        ASSERT_EQ(pcmDecoder.Init(&sink, ENUM_INTERFACE_DATA_PCM_DATA), 0);
        // The configuration type equals the frame type here, so all three buffers are plain PCM to
        // this decoder and have to pass through untouched.
        Input input(Bytes(8, 1), ENUM_INTERFACE_DATA_PCM_DATA, {Bytes(8, 2), Bytes(8, 3)}, ENUM_INTERFACE_DATA_PCM_DATA,
                    &producer);
        for (FrameBuffer& b : input.buffers)
            ASSERT_EQ(pcmDecoder.Decode(&b), 0);
        ASSERT_TRUE(producer.WaitForTotal(3));
        EXPECT_EQ(input.bytes[1], Bytes(8, 2));
        AudioDecoder alacDecoder;
        ASSERT_EQ(alacDecoder.Init(&sink, ENUM_INTERFACE_DATA_ALAC), 0);
        // The copy keeps its data and owner, so it counts as a fourth return. It is labelled as an
        // ALAC frame, but no configuration has come before it.
        FrameBuffer early = input.buffers[1];
        early.dataType = ENUM_INTERFACE_DATA_ALAC;
        ASSERT_EQ(alacDecoder.Decode(&early), 0);
        ASSERT_TRUE(producer.WaitForTotal(4));
    }
    // Both decoders are gone by now, so output produced while closing would be noticed as well.
    EXPECT_TRUE(sink.inits.empty());
    EXPECT_TRUE(sink.sizes.empty());

    // Without Init, Decode refuses the buffer with -1 and AllocateMemory reports that it made
    // none.
    AudioDecoder none;
    FrameBuffer b;
    EXPECT_EQ(none.Decode(&b), -1);
    std::vector<FrameBuffer*> out;
    EXPECT_EQ(none.AllocateMemory(CBAudioDataStruct_{}, 4, out), 0);
}

TEST(AudioDecoderTest, AllocateMemoryMakesOwnedBuffersOfTheDescribedSize)
{
    RecordingSink sink;
    AudioDecoder decoder;
    ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_ALAC), 0);
    CBAudioDataStruct_ d{};
    d.size = 8192;
    d.dataType = ENUM_INTERFACE_DATA_ALAC;
    std::vector<FrameBuffer*> out;
    ASSERT_EQ(decoder.AllocateMemory(d, 16, out), 16);
    ASSERT_EQ(out.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(out[i]->index, i);
        EXPECT_EQ(out[i]->size, 8192);
        EXPECT_EQ(out[i]->dataType, ENUM_INTERFACE_DATA_ALAC);
        EXPECT_EQ(out[i]->owner, nullptr);
        // Writes every byte of the stated size, so a smaller allocation would show up under a
        // memory checker.
        std::memset(out[i]->data, 0xab, 8192);
    }
    // Buffers from AllocateMemory go back through the decoder; the test does not free them itself.
    decoder.FreeMemory(out);
}
