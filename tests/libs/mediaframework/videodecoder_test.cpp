// The exported video decoder with libavcodec behind it: libx264 streams go in
// as a sender's buffers, NV12 pictures come out at a recording sink and are
// compared with ffmpeg's own NV12 decode.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "h264testsupport.h"
#include "videotestconnection.h"
#include "libs/mediaframework/h264parametersets.h"
#include "libs/mediaframework/videodecoder.h"
#include "libs/platform/h264decoder.h"

using namespace MF_NAMESPACE;
using namespace std::chrono_literals;
using Buffer = MF_NAME(FrameBuffer);

namespace {

// Upper limit for each condition wait of the owner and the sink below. A wait ends as soon as its
// count is reached, so the limit is only spent when a buffer or picture never arrives, and then
// the test fails instead of hanging.
constexpr auto kDeadline = 60s;

using h264test::FfmpegNv12Hashes;
using h264test::Md5;

// Owner of the coded buffers: counts what comes back.
class CodedOwner : public MF_NAME(FrameCompletionInterface) {
public:
    void VideoFrameComplete(Buffer* b) override
    {
        // Completions can come from the decoder's thread while the test thread waits or reads, so
        // the list is only touched under the mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        returned_.push_back(b);
        changed_.notify_all();
    }
    void AudioFrameComplete(Buffer*) override {}

    // n is a running total since construction, because the list never shrinks: a later wait has to
    // count the earlier returns too. False means the deadline passed.
    bool WaitForReturns(size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kDeadline, [&] { return returned_.size() >= n; });
    }
    size_t Returned()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return returned_.size();
    }
    std::vector<Buffer*> ReturnedBuffers()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return returned_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Buffer*> returned_;
};

// The host side: hands out its own buffers, hashes every picture and gives it
// back at once, or keeps it when told to.
class RecordingSink : public h264test::AllocatingVideoConnection {
public:
    void CBInitVideo(bool, MF_NAME(InterfaceVideoDataType_) type, int w, int h) override
    {
        Event("init " + std::to_string(type) + " " + std::to_string(w) + "x" + std::to_string(h));
    }
    void CBDeInitVideo(bool, MF_NAME(InterfaceVideoDataType_) type) override
    {
        Event("deinit " + std::to_string(type));
    }
    int CBAllocateVideo(const CBVideoDataStruct_ d, int count, std::vector<Buffer*>& out) override
    {
        // The request is logged before the refusal check, so a refused allocation still shows up
        // in Events().
        Event("allocate " + std::to_string(count) + " " + std::to_string(d.width) + "x" + std::to_string(d.height) +
              " size " + std::to_string(d.size) + " type " + std::to_string(d.dataType));
        if (refuseBuffers)
            return 0;
        return AllocatingVideoConnection::CBAllocateVideo(d, count, out);
    }
    int CBReceiveVideo(Buffer* b, bool) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The hash is taken before the buffer goes back, since the decoder may write the next
        // picture into it from then on.
        hashes_.push_back(Md5(b->data, static_cast<size_t>(b->size)));
        sizes_.push_back(std::to_string(b->width) + "x" + std::to_string(b->height));
        timestamps_.push_back(b->timestamp);
        // The size is that of the visible picture, which can be smaller than the allocation: a
        // 640x360 picture has 345600 bytes in a buffer of 353280.
        EXPECT_EQ(b->size, b->width * b->height * 3 / 2);
        EXPECT_EQ(b->dataType, ENUM_INTERFACE_DATA_RAW_NV12);
        changed_.notify_all();
        // A held picture is never completed, so each one takes a buffer out of circulation for the
        // rest of the test.
        if (holdPictures) {
            held_.push_back(b);
            return 0;
        }
        // Completing a buffer runs the owner's code. The mutex is not recursive, so a callback
        // into this sink from there would deadlock if it were still locked.
        lock.unlock();
        b->owner->VideoFrameComplete(b);
        return 0;
    }

    bool WaitForPictures(size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kDeadline, [&] { return hashes_.size() >= n; });
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::vector<std::string> Hashes()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return hashes_;
    }
    std::vector<std::string> Sizes()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return sizes_;
    }
    std::vector<double> Timestamps()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return timestamps_;
    }

    // Both switches are plain bools read inside callbacks, so tests set them before Init and leave
    // them alone afterwards.
    bool refuseBuffers = false;
    bool holdPictures = false;

private:
    // Takes the mutex itself; a caller that already holds it would deadlock.
    void Event(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(e);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::vector<std::string> hashes_;
    std::vector<std::string> sizes_;
    std::vector<double> timestamps_;
    std::vector<Buffer*> held_;
};

using h264test::CodedBuffers;

class VideoDecoderTest : public ::testing::Test {
protected:
    // Without B-frames (-bf 0) pictures leave in the order they were coded, which lets tests match
    // outputs to inputs by index. The check is EXPECT, as ASSERT needs a void function; if
    // encoding fails, the result has no pictures.
    h264test::SenderBuffers Stream(const std::string& name, const std::string& size, int frames,
                                   std::filesystem::path* file = nullptr)
    {
        const auto f = h264test::MakeStream(dir_, name, size, frames, "-bf 0 -g 30");
        EXPECT_FALSE(f.empty());
        if (file)
            *file = f;
        return h264test::SplitForSender(h264test::ReadFile(f));
    }

    // Each test gets its own fixture and so its own folder, which goes away with the streams in it
    // when the test ends.
    h264test::TempDir dir_;
};

} // namespace

TEST_F(VideoDecoderTest, SixtyPicturesHashAsFfmpegDecodesThem)
{
    std::filesystem::path file;
    const auto stream = Stream("hash", "640x360", 60, &file);
    ASSERT_EQ(stream.pictures.size(), 60u);
    const std::vector<std::string> expected = FfmpegNv12Hashes(file);
    ASSERT_EQ(expected.size(), 60u);

    // The owner and the sink are declared before the decoder, so they are destroyed after it and
    // outlive any callback it makes.
    CodedOwner owner;
    RecordingSink sink;
    // Timestamps start at 2.0 here and advance by 1/30 s a picture, so the last of 60 is expected
    // at 2 + 59/30, about 3.967.
    CodedBuffers buffers(stream, &owner, 2.0);
    MF_NAME(VideoDecoder) decoder;
    ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_H264), 0);
    ASSERT_EQ(decoder.Decode(buffers.config()), 0);
    for (size_t i = 0; i < buffers.pictures(); ++i)
        ASSERT_EQ(decoder.Decode(buffers.picture(i)), 0);
    ASSERT_TRUE(sink.WaitForPictures(60));
    // 60 pictures plus the parameter-set buffer, which has to come back as well.
    ASSERT_TRUE(owner.WaitForReturns(61));
    decoder.Close();

    EXPECT_EQ(sink.Hashes(), expected);
    EXPECT_EQ(sink.Sizes().front(), "640x360");
    const auto ts = sink.Timestamps();
    EXPECT_DOUBLE_EQ(ts.front(), 2.0);
    EXPECT_NEAR(ts.back(), 2.0 + 59.0 / 30.0, 1e-6);
    // Coded size (macroblock rows) for the buffers, system memory NV12.
    EXPECT_EQ(sink.Events(), (std::vector<std::string>{"init 5 640x368", "allocate 8 640x368 size 353280 type 5",
                                                        "deinit 5"}));
}

TEST_F(VideoDecoderTest, SameParameterSetOnceANewSizeRestarts)
{
    CodedOwner owner;
    RecordingSink sink;
    const auto a = Stream("a", "320x240", 5);
    const auto b = Stream("b", "352x288", 5);
    // The first two wrap the same stream, so the second parameter-set buffer repeats the first
    // byte for byte; the third brings a new size.
    CodedBuffers first(a, &owner), again(a, &owner), other(b, &owner);
    MF_NAME(VideoDecoder) decoder;
    ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_H264), 0);
    for (CodedBuffers* s : {&first, &again, &other}) {
        ASSERT_EQ(decoder.Decode(s->config()), 0);
        for (size_t i = 0; i < s->pictures(); ++i)
            ASSERT_EQ(decoder.Decode(s->picture(i)), 0);
    }
    // Three rounds of one parameter-set buffer and five pictures make 18 returns, but only 15
    // pictures.
    ASSERT_TRUE(owner.WaitForReturns(18));
    ASSERT_TRUE(sink.WaitForPictures(15));
    decoder.Close();
    // One init covers both 320x240 rounds. The old size is closed before the new one is opened,
    // and each allocation is width * height * 3 / 2.
    EXPECT_EQ(sink.Events(),
              (std::vector<std::string>{"init 5 320x240", "allocate 8 320x240 size 115200 type 5", "deinit 5",
                                        "init 5 352x288", "allocate 8 352x288 size 152064 type 5", "deinit 5"}));
    const auto sizes = sink.Sizes();
    // Indexes 0 to 9 are the ten small pictures and 10 is the first large one, so the restart
    // neither loses nor reorders pictures at the switch.
    EXPECT_EQ(sizes[9], "320x240");
    EXPECT_EQ(sizes[10], "352x288");
}

TEST_F(VideoDecoderTest, BuffersWithoutAUsableParameterSetGoBackUndecoded)
{
    const auto stream = Stream("undecoded", "320x240", 3);
    CodedOwner owner;
    RecordingSink sink;
    CodedBuffers buffers(stream, &owner);
    // A parameter-set buffer that opens with the picture parameter set.
    const auto units = h264test::SplitNalUnits(stream.parameterSets);
    // SplitForSender keeps the first SPS and the first PPS, in that order here, which is what
    // makes the swap below work.
    ASSERT_EQ(units.size(), 2u);
    std::vector<uint8_t> ppsFirst;
    h264test::AppendUnit(ppsFirst, stream.parameterSets, units[1]);
    h264test::AppendUnit(ppsFirst, stream.parameterSets, units[0]);
    Buffer wrong;
    // The buffer only points into ppsFirst, so that vector must stay unchanged until the buffer
    // has come back.
    wrong.data = ppsFirst.data();
    wrong.size = static_cast<int32_t>(ppsFirst.size());
    wrong.dataType = ENUM_INTERFACE_DATA_H264_CONFIG_DATA;
    wrong.owner = &owner;

    MF_NAME(VideoDecoder) decoder;
    Buffer early;
    early.owner = &owner;
    EXPECT_EQ(decoder.Decode(&early), -1); // before Init: stays with the caller
    ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_H264), 0);
    ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_H264), 0); // a new handle and thread
    ASSERT_EQ(decoder.Decode(buffers.picture(0)), 0);            // before any parameter set
    ASSERT_EQ(decoder.Decode(&wrong), 0);
    ASSERT_EQ(decoder.Decode(buffers.picture(1)), 0);
    ASSERT_EQ(decoder.Decode(buffers.picture(2)), 0);
    // Three pictures and the wrong parameter-set buffer. The rejected early one is not among them,
    // and the exact count after Close confirms that.
    ASSERT_TRUE(owner.WaitForReturns(4));
    decoder.Close();
    EXPECT_EQ(owner.Returned(), 4u);
    // The sink is not even initialised until a usable parameter set arrives, hence no events at
    // all.
    EXPECT_TRUE(sink.Events().empty());
    EXPECT_TRUE(sink.Hashes().empty());
}

TEST_F(VideoDecoderTest, ASinkWithoutBuffersFailsTheStreamInsteadOfWaiting)
{
    const auto stream = Stream("nobuffers", "320x240", 4);
    CodedOwner owner;
    RecordingSink sink;
    sink.refuseBuffers = true;
    CodedBuffers buffers(stream, &owner);
    MF_NAME(VideoDecoder) decoder;
    ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_H264), 0);
    ASSERT_EQ(decoder.Decode(buffers.config()), 0);
    for (size_t i = 0; i < buffers.pictures(); ++i)
        ASSERT_EQ(decoder.Decode(buffers.picture(i)), 0);
    // The parameter-set buffer and all four pictures return although none could be output. The
    // deinit expected below shows that an init is paired with one even when the allocation failed.
    ASSERT_TRUE(owner.WaitForReturns(5));
    decoder.Close();
    EXPECT_EQ(sink.Events(), (std::vector<std::string>{"init 5 320x240", "allocate 8 320x240 size 115200 type 5",
                                                        "deinit 5"}));
    EXPECT_TRUE(sink.Hashes().empty());
}

TEST_F(VideoDecoderTest, FlushAndCloseWhileTheSinkKeepsEveryPicture)
{
    const auto stream = Stream("held", "320x240", 40);
    ASSERT_EQ(stream.pictures.size(), 40u);
    CodedOwner owner;
    RecordingSink sink;
    sink.holdPictures = true;
    CodedBuffers buffers(stream, &owner);
    auto decoder = std::make_unique<MF_NAME(VideoDecoder)>();
    ASSERT_EQ(decoder->Init(&sink, ENUM_INTERFACE_DATA_H264), 0);
    ASSERT_EQ(decoder->Decode(buffers.config()), 0);
    for (size_t i = 0; i < 12; ++i)
        ASSERT_EQ(decoder->Decode(buffers.picture(i)), 0);
    // Eight pictures fill the sink's buffers; the next one waits for one of
    // them, and the coded buffers after it stay queued.
    ASSERT_TRUE(sink.WaitForPictures(8));
    // Gives the decoder time to run past its eight buffers if it were able to; the check that
    // follows would then see too many returns.
    std::this_thread::sleep_for(300ms);
    const size_t before = owner.Returned();
    EXPECT_LT(before, 12u);

    // Queued pictures that are flushed go back to their owner: all but the
    // one the decoder thread holds.
    decoder->Flush();
    // The 12 returns are the parameter-set buffer, pictures 0 to 7 and the flushed 9 to 11.
    // Picture 8 is the one still held by the decoder thread.
    ASSERT_TRUE(owner.WaitForReturns(12));
    const auto back = owner.ReturnedBuffers();
    // The last one queued is the last one back, so a flush returns buffers in queue order.
    EXPECT_EQ(back.back(), buffers.picture(11));

    // Seventeen more fill the queue; the eighteenth Decode waits until Close.
    for (size_t i = 12; i < 29; ++i)
        ASSERT_EQ(decoder->Decode(buffers.picture(i)), 0);
    // Starts at 1, which is neither the 0 of a queued buffer nor the -1 of a failure, so reading 1
    // after the pause means that Decode has not returned.
    std::atomic<int> blockedResult{1};
    std::thread blocked([&] { blockedResult = decoder->Decode(buffers.picture(29)); });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(blockedResult.load(), 1);
    std::thread closer([&] { decoder->Close(); });
    // Close has to wake two waiters: the decoder thread, which wants a sink buffer that never
    // comes back, and the Decode call above. If either stayed asleep, one of these joins would
    // hang.
    closer.join();
    blocked.join();
    EXPECT_EQ(blockedResult.load(), -1);
    // Closing outputs nothing further: the count stays at the eight held pictures.
    EXPECT_EQ(sink.Hashes().size(), 8u);
    EXPECT_EQ(sink.Events().back(), "deinit 5");
}

TEST(VideoDecoderMemoryTest, AllocatesAndFreesItsOwnBuffers)
{
    MF_NAME(VideoDecoder) decoder;
    std::vector<Buffer*> out;
    CBVideoDataStruct_ d;
    d.size = 1024;
    d.dataType = ENUM_INTERFACE_DATA_H264;
    EXPECT_EQ(decoder.AllocateMemory(d, 4, out), 0); // no handle yet
    RecordingSink sink;
    ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_H264), 0);
    ASSERT_EQ(decoder.AllocateMemory(d, 4, out), 4);
    ASSERT_EQ(out.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[static_cast<size_t>(i)]->index, i);
        EXPECT_EQ(out[static_cast<size_t>(i)]->size, 1024);
        // These buffers have no owner to complete them to; they are released through FreeMemory
        // instead.
        EXPECT_EQ(out[static_cast<size_t>(i)]->owner, nullptr);
        // Writes all 1024 bytes, so that memory shorter than the reported size can show up.
        std::memset(out[static_cast<size_t>(i)]->data, 0xab, 1024);
    }
    decoder.FreeMemory(out);
    EXPECT_EQ(out.size(), 4u); // the argument keeps its pointers
    EXPECT_EQ(decoder.GetCurrentPlaybackTime(), 0.0);
}

TEST(AVH264DecoderTest, AnySurfaceModeIsSystemMemoryAndForeignBuffersAreNotPooled)
{
    RecordingSink sink;
    {
        // The requested mode is 7, yet the decoder reports system memory. The inner scope ends its
        // life before the events are read: the expected deinit comes from the destructor, as
        // nothing here calls a close.
        AVH264Decoder decoder(&sink, 7);
        EXPECT_EQ(decoder.SurfaceMode(), kSystemMemorySurfaceMode);
        ASSERT_EQ(decoder.Init(false, 64, 48), 0);
        Buffer foreign;
        // The message is compared byte for byte, spelling and newline included, so changing the
        // text in the decoder breaks this test.
        testing::internal::CaptureStdout();
        decoder.FrameComplete(&foreign);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "PelorusQsvDecoder Deleted refrence frame\n");
    }
    EXPECT_EQ(sink.Events(), (std::vector<std::string>{"init 5 64x48", "allocate 8 64x48 size 4608 type 5",
                                                        "deinit 5"}));
}

TEST_F(VideoDecoderTest, AnAnnouncedPictureAboveTheCapAllocatesNothing)
{
    // Baseline profile, 1024 x 1024 macroblocks: 16384 x 16384 pixels.
    h264test::SpsWriter w;
    // The first three bytes are profile, constraint flags and level. With the Baseline profile no
    // chroma format or bit depth fields follow the parameter set id, so the frame number field
    // comes next.
    w.Bits(66, 8);
    w.Bits(0, 8);
    w.Bits(52, 8);
    w.Ue(0);       // seq_parameter_set_id
    w.Ue(0);       // log2_max_frame_num_minus4
    // Type 2 carries no further order-count fields; types 0 and 1 would need more values here.
    w.Ue(2);       // pic_order_cnt_type
    w.Ue(1);       // max_num_ref_frames
    w.Bits(0, 1);  // gaps_in_frame_num_value_allowed_flag
    // Stored minus one: 1023 stands for 1024 macroblocks of 16 pixels, 16384. Ue writes it as ten
    // zeros and the eleven bits of 1024.
    w.Ue(1023);    // pic_width_in_mbs_minus1
    w.Ue(1023);    // pic_height_in_map_units_minus1
    // With frame-only coding a map unit is one macroblock row, so the height is 16384 too, and no
    // further field flag follows.
    w.Bits(1, 1);  // frame_mbs_only_flag
    w.Bits(1, 1);  // direct_8x8_inference_flag
    w.Bits(0, 1);  // frame_cropping_flag
    w.Bits(0, 1);  // vui_parameters_present_flag
    std::vector<uint8_t> huge = w.Buffer();
    const uint8_t pps[] = {0, 0, 0, 1, 0x68, 0xce, 0x38, 0x80};
    huge.insert(huge.end(), pps, pps + sizeof(pps));
    AVCSequenceInfo info{};
    // The parser must accept the set, otherwise the test would pass because of a malformed buffer
    // and not because of the size. One NV12 picture of it would take 402653184 bytes.
    ASSERT_EQ(ParseSequenceParameterSet(huge.data(), static_cast<uint32_t>(huge.size()), &info), 0);
    ASSERT_EQ(info.codedWidth, 16384);

    const auto stream = Stream("huge", "320x240", 3);
    CodedOwner owner;
    RecordingSink sink;
    CodedBuffers buffers(stream, &owner);
    Buffer announce;
    announce.data = huge.data();
    announce.size = static_cast<int32_t>(huge.size());
    announce.dataType = ENUM_INTERFACE_DATA_H264_CONFIG_DATA;
    announce.owner = &owner;
    MF_NAME(VideoDecoder) decoder;
    ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_H264), 0);
    ASSERT_EQ(decoder.Decode(&announce), 0);
    // Ordinary small pictures follow without their own parameter set, so they come back undecoded;
    // with the announcement that makes four returns.
    for (size_t i = 0; i < buffers.pictures(); ++i)
        ASSERT_EQ(decoder.Decode(buffers.picture(i)), 0);
    ASSERT_TRUE(owner.WaitForReturns(4));
    decoder.Close();
    EXPECT_TRUE(sink.Events().empty()); // no CBInitVideo, no CBAllocateVideo
    EXPECT_TRUE(sink.Hashes().empty());
}

// Host threads keep calling while another closes and re-initialises the
// decoder: every call either queues (and the buffer comes back) or returns -1.
TEST_F(VideoDecoderTest, CallsRacingCloseAndInitEitherQueueOrFail)
{
    CodedOwner owner;
    RecordingSink sink;
    MF_NAME(VideoDecoder) decoder;
    ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_H264), 0);
    std::atomic<bool> done{false};
    std::atomic<int> queued{0};
    // One buffer for each caller thread, with no data set.
    std::vector<std::unique_ptr<Buffer>> pictures;
    for (int i = 0; i < 4; ++i) {
        pictures.push_back(std::make_unique<Buffer>());
        pictures.back()->owner = &owner; // no parameter set: handed back undecoded
    }
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            std::vector<Buffer*> made;
            CBVideoDataStruct_ d;
            d.size = 64;
            while (!done) {
                if (decoder.Decode(pictures[static_cast<size_t>(t)].get()) == 0)
                    ++queued;
                decoder.Flush();
                if (t == 0) // the own-buffer list takes one caller at a time
                    (void)decoder.AllocateMemory(d, 1, made);
            }
        });
    }
    // Even rounds call Init and odd ones Close, so round 0 re-initialises an open decoder and
    // round 49 leaves it closed. In between, the callers meet both states.
    for (int round = 0; round < 50; ++round) {
        std::this_thread::sleep_for(2ms);
        if (round % 2)
            decoder.Close();
        else
            ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_H264), 0);
    }
    done = true;
    for (auto& c : callers)
        c.join();
    // pictures is declared after the decoder and so destroyed before it; closing here makes sure
    // that no queued pointer outlives its buffer.
    decoder.Close();
    // Guards against a run in which each call failed with -1 and nothing was raced; the actual
    // number depends on timing.
    EXPECT_GT(queued.load(), 0);
}
