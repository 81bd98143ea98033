// The media framework in the Miracast library's build: H.264 pictures against
// ffmpeg's framemd5, the audio decoder's pass-through of PCM and its refusal
// of other data types.
#include <gtest/gtest.h>

#include <memory>

#include "h264testsupport.h"
#include "libs/mediaframework/audiodecoder.h"
#include "libs/mediaframework/videodecoder.h"
#include "tests/libs/miracast/recordinghost.h"

using namespace orvanti::tolvane::sdk;
using lumaro_test::RecordingHost;

namespace {

using Producer = lumaro_test::CountingProducer;

using Bytes = std::vector<uint8_t>;

// Feeds H.264 and PCM buffers through the library's decoders and compares what reaches a
// RecordingHost with reference hashes or with the bytes sent. Coded owns the input memory and
// stamps each buffer with a Producer as its owner, so a test can count the buffers handed back.
// Sink, producer and Coded are declared before the decoder and outlive it. The decoder lives in an
// inner scope, and results are read after that scope ends, when its threads no longer deliver and
// its teardown events are in.
struct Coded {
    std::vector<Bytes> bytes;
    std::vector<std::unique_ptr<TolvaneFrameBuffer>> buffers;

    // Keeps the bytes for the life of Coded, because the frame buffer holds only a pointer to
    // them. Frame buffers sit behind unique_ptr, so the returned pointer stays good while later
    // calls grow the vector.
    TolvaneFrameBuffer* Add(Bytes b, int32_t type, double timestamp, Producer* owner)
    {
        bytes.push_back(std::move(b));
        auto f = std::make_unique<TolvaneFrameBuffer>();
        f->dataType = type;
        f->timestamp = timestamp;
        f->owner = owner;
        f->keyFrame = false;
        buffers.push_back(std::move(f));
        // Growing bytes may move its elements, so the pointers of all buffers are set again, not
        // just the newest. The two vectors grow together and share one index.
        for (size_t i = 0; i < buffers.size(); ++i) {
            buffers[i]->data = bytes[i].data();
            buffers[i]->dataSize = static_cast<int32_t>(bytes[i].size());
        }
        return buffers.back().get();
    }
};

TEST(TolvaneVideoDecoderTest, H264PicturesAreNv12AtDisplaySizeAndTheCodedSizeIsAnnounced)
{
    h264test::TempDir dir;
    const auto file = h264test::MakeStream(dir, "hd", "1920x1080", 6, "-preset ultrafast -bf 0");
    ASSERT_FALSE(file.empty());
    const auto oracle = h264test::FfmpegNv12Hashes(file);
    ASSERT_EQ(oracle.size(), 6u);
    const h264test::SenderBuffers split = h264test::SplitForSender(h264test::ReadFile(file));

    RecordingHost sink;
    Producer producer;
    Coded coded;
    // The parameter sets go first, in a buffer of their own, and that buffer has to come back to
    // the producer like the pictures.
    coded.Add(split.parameterSets, ENUM_INTERFACE_DATA_H264_CONFIG_DATA, 0.0, &producer);
    for (size_t i = 0; i < split.pictures.size(); ++i)
        coded.Add(split.pictures[i], ENUM_INTERFACE_DATA_H264, double(i) / 30.0, &producer);
    {
        TolvaneVideoDecoder decoder;
        // Any data type gives the H.264 decoder.
        ASSERT_EQ(decoder.Init(&sink, static_cast<TolvaneInterfaceVideoDataType_>(12)), 0);
        for (auto& b : coded.buffers)
            ASSERT_EQ(decoder.Decode(b.get()), 0);
        // Waiting inside the scope shows that the buffers come back while the decoder is alive,
        // not as a result of its destruction.
        ASSERT_TRUE(producer.WaitForTotal(int(coded.buffers.size())));
    }
    EXPECT_TRUE(producer.EachOnce());
    // The mirror flag travels in the coded buffers' keyFrame field, false here.
    EXPECT_EQ(sink.Events(), (std::vector<std::string>{"InitVideo 0 5 1920 1088", "AllocateVideo 5 3133440 1 8",
                                                       "DeInitVideo 0 5"}));
    EXPECT_EQ(sink.videoDescription.memType, 0);
    EXPECT_EQ(sink.videoDescription.stride, 1920);
    EXPECT_EQ(sink.videoDescription.width, 1920);
    // 1080 is no multiple of 16, so the picture is coded as 68 rows of 16 lines, 1088. NV12 at
    // that size takes 1920 * 1088 * 3 / 2 = 3133440 bytes, the size in the AllocateVideo event.
    EXPECT_EQ(sink.videoDescription.height, 1088);
    ASSERT_EQ(sink.video.size(), oracle.size());
    for (size_t i = 0; i < sink.video.size(); ++i) {
        const auto& p = sink.video[i];
        EXPECT_EQ(p.dataType, ENUM_INTERFACE_DATA_RAW_NV12);
        EXPECT_EQ(p.rate, 1920);
        // For video this field holds the height: the delivered picture has the display height,
        // although its pool was described with 1088.
        EXPECT_EQ(p.channels, 1080);
        EXPECT_EQ(p.pitch, 1920);
        EXPECT_EQ(p.memoryType, 0);
        EXPECT_EQ(h264test::Md5(p.bytes.data(), p.bytes.size()), oracle[i]) << "picture " << i;
    }
}

TEST(TolvaneAudioDecoderTest, PcmPassesThroughUnchanged)
{
    RecordingHost sink;
    Producer producer;
    Coded coded;
    std::vector<Bytes> sent;
    for (int i = 0; i < 40; ++i) {
        // The last buffer is short, so its own 1000 bytes must arrive and not the 8192 a pool
        // buffer holds.
        Bytes pcm(i == 39 ? 1000 : 8192);
        // Byte 0 equals i, so all 40 buffers differ and a swapped or repeated one fails the
        // comparison.
        for (size_t k = 0; k < pcm.size(); ++k)
            pcm[k] = uint8_t(k * 7 + i);
        sent.push_back(pcm);
        TolvaneFrameBuffer* b = coded.Add(pcm, ENUM_INTERFACE_DATA_PCM_DATA, i * 0.04, &producer);
        // Init is given only the data type; the rate and channel count travel on each buffer.
        b->sampleRateOrWidth = 48000;
        b->channelsOrHeight = 2;
    }
    {
        TolvaneAudioDecoder decoder;
        ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_PCM_DATA), 0);
        for (auto& b : coded.buffers)
            ASSERT_EQ(decoder.Decode(b.get()), 0);
        ASSERT_TRUE(producer.WaitForTotal(int(coded.buffers.size())));
    }
    EXPECT_TRUE(producer.EachOnce());
    ASSERT_EQ(sink.audio.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sink.audio[i].bytes, sent[i]) << i;
        EXPECT_EQ(sink.audio[i].dataType, ENUM_INTERFACE_DATA_PCM_DATA);
        EXPECT_EQ(sink.audio[i].rate, 48000);
        EXPECT_EQ(sink.audio[i].channels, 2);
        EXPECT_DOUBLE_EQ(sink.audio[i].time, i * 0.04);
    }
    const auto events = sink.Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "InitAudio 0 15 48000 2 16 8192");
    // The pool has fewer buffers than the 40 sent, so one may carry several in turn; the host's
    // copy at each delivery keeps the earlier contents.
    EXPECT_EQ(events[1], "AllocateAudio 15 8192 0 16");
}

TEST(TolvaneAudioDecoderTest, OtherDataTypesHandEveryBufferBackUndecoded)
{
    // Init and Decode still return 0 for these types. The refusal shows only in the missing
    // output, while all 21 buffers come back.
    for (int type : {int(ENUM_INTERFACE_DATA_AAC_CONFIG_DATA), int(ENUM_INTERFACE_DATA_NONE), 0, 22}) {
        RecordingHost sink;
        Producer producer;
        Coded coded;
        coded.Add({0x11, 0x90}, ENUM_INTERFACE_DATA_AAC_CONFIG_DATA, 0.0, &producer);
        for (int i = 0; i < 20; ++i)
            coded.Add(Bytes(300, uint8_t(i)), ENUM_INTERFACE_DATA_AAC, i * 0.02, &producer)->sampleRateOrWidth = 48000;
        {
            TolvaneAudioDecoder decoder;
            ASSERT_EQ(decoder.Init(&sink, static_cast<TolvaneInterfaceAudioDataType_>(type)), 0);
            for (auto& b : coded.buffers)
                ASSERT_EQ(decoder.Decode(b.get()), 0);
            ASSERT_TRUE(producer.WaitForTotal(int(coded.buffers.size()))) << type;
        }
        EXPECT_TRUE(producer.EachOnce()) << type;
        EXPECT_TRUE(sink.audio.empty()) << type;
        // rfind with position 0 matches only at the start of the text, so a DeInitAudio event does
        // not count as InitAudio.
        for (const auto& e : sink.Events())
            EXPECT_EQ(e.rfind("InitAudio", 0), std::string::npos) << type << ": " << e;
    }
}

} // namespace
