// The Google Cast video decoder on real streams: VP8 from libvpx as packed
// YV12 against vpxdec and ffmpeg, H.264 as NV12 against ffmpeg's framemd5.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "castvideotest.h"
#include "h264testsupport.h"
#include "libs/mediaframework/videodecoder.h"
#include "libs/mediaframework/vp8decoder.h"

using namespace casttest;
using h264test::ReadFile;
using h264test::Run;
using h264test::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

// A sender's coded buffers over test-owned bytes.
struct Coded {
    // Owns the payload memory. The frame buffers hold only raw pointers into it, so a Coded must
    // outlive the decoding of its buffers.
    std::vector<Bytes> bytes;
    // Held by pointer so that each frame buffer keeps its address while the list grows; Decode is
    // handed these raw addresses.
    std::vector<std::unique_ptr<RembrelFrameBuffer>> buffers;

    // Appends one coded buffer and keeps both lists index-aligned, so bytes[i] is what buffers[i]
    // points to. Finish all adding before decoding starts, because each call rewrites the pointers
    // and sizes of the earlier buffers too.
    void Add(Bytes b, int32_t type, double timestamp, Sender* owner)
    {
        bytes.push_back(std::move(b));
        auto f = std::make_unique<RembrelFrameBuffer>();
        f->dataType = type;
        f->timestamp = timestamp;
        f->owner = owner;
        // Set on every buffer, delta frames included, so in these tests only dataType tells a key
        // frame from a delta frame.
        f->keyFrame = true;
        buffers.push_back(std::move(f));
        // All entries are pointed at their bytes again, not just the new one, so nothing here
        // depends on what a reallocation of the outer vector does to earlier payloads.
        for (size_t i = 0; i < buffers.size(); ++i) {
            buffers[i]->data = bytes[i].data();
            buffers[i]->dataSize = static_cast<int32_t>(bytes[i].size());
        }
    }
};

// The frames of an IVF file, typed 3 (key frame) or 2 as a sender marks them.
void AddIvf(const std::filesystem::path& file, Coded* coded, Sender* owner)
{
    const Bytes ivf = ReadFile(file);
    ASSERT_GE(ivf.size(), 32u);
    // Skips the 32-byte IVF file header. Each frame then has a 12-byte header: a little-endian
    // 32-bit size and a 64-bit timestamp, which is ignored here.
    size_t at = 32;
    while (at + 12 <= ivf.size()) {
        // The top byte is widened to unsigned before the shift, since a value of 128 or more
        // shifted by 24 would not fit a signed int.
        const uint32_t size = ivf[at] | ivf[at + 1] << 8 | ivf[at + 2] << 16 | uint32_t(ivf[at + 3]) << 24;
        at += 12;
        ASSERT_LE(at + size, ivf.size());
        Bytes frame(ivf.begin() + long(at), ivf.begin() + long(at + size));
        // In VP8 the lowest bit of the first byte is 0 for a key frame. The size test comes first
        // so that an empty frame is never indexed and counts as a delta frame.
        const bool key = size > 0 && (frame[0] & 1) == 0;
        // The timestamp comes from the number of buffers already in the list, so a second file
        // carries on from the first: after 24 frames the next one gets 24/30 = 0.8 seconds.
        coded->Add(std::move(frame), key ? ENUM_INTERFACE_DATA_VP8_KEY_FRAME : ENUM_INTERFACE_DATA_VP8,
                   double(coded->bytes.size()) / 30.0, owner);
        at += size;
    }
}

// Encodes a synthetic test pattern and returns its path, or an empty path if ffmpeg fails. A key
// frame comes at least every 12 frames, and alternate reference frames are off, so no coded frame
// is a hidden one without a picture.
std::filesystem::path MakeVp8(const TempDir& dir, const std::string& name, const std::string& size, int frames)
{
    const auto out = dir.path() / (name + ".ivf");
    int status = 0;
    Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=30 -frames:v " +
            std::to_string(frames) + " -c:v libvpx -b:v 800k -g 12 -auto-alt-ref 0 " + out.string() + " 2>&1",
        &status);
    return status == 0 ? out : std::filesystem::path();
}

// I420 pictures of w x h read from a raw file.
std::vector<Bytes> RawI420(const std::filesystem::path& file, int w, int h)
{
    const Bytes all = ReadFile(file);
    // Chroma sides round up for odd sizes. For 640x360 this is 230400 + 2 * 320 * 180 = 345600
    // bytes.
    const size_t one = size_t(w) * h + 2 * size_t((w + 1) / 2) * ((h + 1) / 2);
    std::vector<Bytes> out;
    // An incomplete picture at the end of the file is dropped; callers check the count to notice a
    // short file.
    for (size_t at = 0; at + one <= all.size(); at += one)
        out.emplace_back(all.begin() + long(at), all.begin() + long(at + one));
    return out;
}

// Our packed YV12 (Y, V, U) reordered to I420 (Y, U, V) for an even width.
Bytes Yv12ToI420(const Bytes& yv12, int w, int h)
{
    const size_t y = size_t(w) * h;
    const size_t c = size_t(w / 2) * ((h + 1) / 2);
    Bytes out(yv12.begin(), yv12.begin() + long(y));
    // U is the last plane in YV12, so it is copied first, from offset y + c; V follows from offset
    // y.
    out.insert(out.end(), yv12.begin() + long(y + c), yv12.begin() + long(y + 2 * c));
    out.insert(out.end(), yv12.begin() + long(y), yv12.begin() + long(y + c));
    return out;
}

// Peak signal-to-noise ratio in dB over all bytes, luma and chroma together. It expects b to be at
// least as long as a, and a not to be empty. A mean squared error of 1 gives about 48.1 dB.
double Psnr(const Bytes& a, const Bytes& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    const double mse = sum / double(a.size());
    // Identical pictures would divide by zero, so they get a fixed high score instead.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Queues every buffer, then waits for the sender's total to reach that number. A 0 from Decode
// means only that the input was accepted: other tests here expect 0 for inputs that never become
// pictures. A failed assertion leaves this helper, not the calling test.
void DecodeAll(RembrelVideoDecoder& decoder, Coded& coded, Sender& sender)
{
    for (auto& b : coded.buffers)
        ASSERT_EQ(decoder.Decode(b.get()), 0);
    ASSERT_TRUE(sender.WaitForTotal(int(coded.buffers.size())));
}

} // namespace

TEST(CastVideoDecoderTest, StreamKindFollowsTheDataType)
{
    VideoSink sink;
    Sender sender;
    RembrelFrameBuffer b;
    b.owner = &sender;
    for (int type : {0, 1, 2, 3}) {
        RembrelVideoDecoder decoder;
        EXPECT_EQ(decoder.Init(&sink, static_cast<RembrelInterfaceVideoDataType_>(type)), 0) << type;
    }
    RembrelVideoDecoder decoder;
    EXPECT_EQ(decoder.Init(&sink, static_cast<RembrelInterfaceVideoDataType_>(5)), -1);
    // The decoder whose Init was just refused must refuse input as well.
    EXPECT_EQ(decoder.Decode(&b), -1);
    EXPECT_EQ(std::string(LibvpxVp8Decoder().DecoderName()), "libvpx");
}

// 640x360 keeps post-processing flags 11 throughout, as vpxdec applies them;
// then a 1280x720 stream re-announces and decodes close to ffmpeg's decode.
TEST(CastVideoDecoderTest, Vp8PicturesMatchVpxdecAndSizeChangeReannounces)
{
    TempDir dir;
    const auto small = MakeVp8(dir, "small", "640x360", 24);
    const auto large = MakeVp8(dir, "large", "1280x720", 12);
    ASSERT_FALSE(small.empty());
    ASSERT_FALSE(large.empty());
    int status = 0;
    // The reference needs the same filters as the decoder for a byte-exact match. Deblocking,
    // demacroblocking and multi-frame quality enhancement are libvpx flags 1, 2 and 8, which add
    // up to 11.
    h264test::Run("vpxdec --i420 --deblock --demacroblock-level=3 --mfqe -o " + (dir.path() / "small.yuv").string() + " " +
            small.string() + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << "vpxdec (vpx-tools) is needed";
    h264test::Run("ffmpeg -nostdin -v error -y -i " + large.string() + " -f rawvideo -pix_fmt yuv420p " +
            (dir.path() / "large.yuv").string() + " 2>&1",
        &status);
    ASSERT_EQ(status, 0);
    const auto smallRef = RawI420(dir.path() / "small.yuv", 640, 360);
    const auto largeRef = RawI420(dir.path() / "large.yuv", 1280, 720);
    ASSERT_EQ(smallRef.size(), 24u);
    ASSERT_EQ(largeRef.size(), 12u);

    VideoSink sink;
    Sender sender;
    Coded coded;
    AddIvf(small, &coded, &sender);
    // Both streams go through one decoder as a single sequence, so the size changes at the key
    // frame that opens the second file.
    AddIvf(large, &coded, &sender);
    {
        RembrelVideoDecoder decoder;
        ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_VP8), 0);
        DecodeAll(decoder, coded, sender);
    }
    EXPECT_TRUE(sender.EachOnce());
    // Pins the order of sink calls: the old size is closed before the new one is announced. The
    // allocation sizes are one packed picture each, for example 1280 * 720 * 3 / 2 = 1382400.
    const std::vector<std::string> expected = {
        "init 8 640x360", "allocate 8 of 345600 memory 0 stride 640", "deinit 8", "init 8 1280x720",
        "allocate 8 of 1382400 memory 0 stride 1280"};
    EXPECT_EQ(sink.Calls(), expected);

    const auto pictures = sink.Pictures();
    ASSERT_EQ(pictures.size(), 36u);
    for (size_t i = 0; i < 24; ++i) {
        const Picture& p = pictures[i];
        ASSERT_EQ(p.dataType, ENUM_INTERFACE_DATA_RAW_DX9_YV12);
        ASSERT_EQ(p.pitch, 640);
        ASSERT_EQ(p.memoryType, 0);
        ASSERT_EQ(p.bytes.size(), 345600u);
        const Bytes i420 = Yv12ToI420(p.bytes, 640, 360);
        // Planes are compared separately so that a failure names the one that differs, which makes
        // swapped U and V easy to spot.
        const size_t y = 640 * 360, c = 320 * 180;
        EXPECT_TRUE(std::equal(i420.begin(), i420.begin() + long(y), smallRef[i].begin())) << "Y of " << i;
        EXPECT_TRUE(std::equal(i420.begin() + long(y), i420.begin() + long(y + c), smallRef[i].begin() + long(y)))
            << "U of " << i;
        EXPECT_TRUE(std::equal(i420.begin() + long(y + c), i420.end(), smallRef[i].begin() + long(y + c)))
            << "V of " << i;
        EXPECT_NEAR(p.timestamp, double(i) / 30.0, 1e-6);
    }
    for (size_t i = 0; i < 12; ++i) {
        const Picture& p = pictures[24 + i];
        ASSERT_EQ(p.bytes.size(), 1382400u);
        // This reference is a plain ffmpeg decode without the vpxdec filter options, so it is held
        // to a closeness limit. 35 dB allows a mean squared error of about 20.6.
        EXPECT_GE(Psnr(Yv12ToI420(p.bytes, 1280, 720), largeRef[i]), 35.0) << "picture " << i;
    }
}

TEST(CastVideoDecoderTest, Vp8DeltaFramesBeforeTheFirstKeyFrameAreRefused)
{
    TempDir dir;
    const auto small = MakeVp8(dir, "small", "320x180", 13);
    ASSERT_FALSE(small.empty());
    VideoSink sink;
    Sender sender;
    Coded all;
    AddIvf(small, &all, &sender);
    // Frames 1..11 are delta frames, frame 12 the next key frame.
    Coded coded;
    // Starts at 1 to leave out the opening key frame, which gives 12 inputs: 11 delta frames and
    // one key frame.
    for (size_t i = 1; i < all.bytes.size(); ++i)
        coded.Add(all.bytes[i], all.buffers[i]->dataType, 0.0, &sender);
    // Confirms that the encoder really put a key frame last; without it the expected single
    // picture could not appear.
    ASSERT_EQ(coded.buffers.back()->dataType, ENUM_INTERFACE_DATA_VP8_KEY_FRAME);
    RembrelVideoDecoder decoder;
    ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_VP8), 0);
    DecodeAll(decoder, coded, sender);
    decoder.Close();
    // Only the closing key frame yields a picture. The refused delta frames still got 0 from
    // Decode, as DecodeAll asserts.
    EXPECT_EQ(sink.Pictures().size(), 1u);
}

TEST(CastVideoDecoderTest, H264PicturesAreNv12AtDisplaySizeAndTheCodedSizeIsAnnounced)
{
    TempDir dir;
    // Without B-frames, decoding order equals display order, so picture i lines up with hash i and
    // with timestamp i / 30.
    const auto file = h264test::MakeStream(dir, "hd", "1920x1080", 6, "-preset ultrafast -bf 0");
    ASSERT_FALSE(file.empty());
    const auto oracle = h264test::FfmpegNv12Hashes(file);
    ASSERT_EQ(oracle.size(), 6u);
    const h264test::SenderBuffers split = h264test::SplitForSender(ReadFile(file));

    VideoSink sink;
    Sender sender;
    Coded coded;
    coded.Add(split.parameterSets, ENUM_INTERFACE_DATA_H264_CONFIG_DATA, 0.0, &sender);
    for (size_t i = 0; i < split.pictures.size(); ++i) {
        // The same parameter sets again half way make no second decoder.
        if (i == 3)
            coded.Add(split.parameterSets, ENUM_INTERFACE_DATA_H264_CONFIG_DATA, 0.0, &sender);
        coded.Add(split.pictures[i], ENUM_INTERFACE_DATA_H264, double(i) / 30.0, &sender);
    }
    {
        RembrelVideoDecoder decoder;
        ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_H264), 0);
        DecodeAll(decoder, coded, sender);
    }
    EXPECT_TRUE(sender.EachOnce());
    // H.264 codes whole 16-line macroblock rows, so 1080 lines become 68 * 16 = 1088. The
    // allocation follows the coded size, 1920 * 1088 * 3 / 2 = 3133440, while the pictures below
    // are 1080 lines high.
    const std::vector<std::string> expected = {"init 9 1920x1088", "allocate 8 of 3133440 memory 0 stride 1920",
                                               "deinit 9"};
    EXPECT_EQ(sink.Calls(), expected);
    const auto pictures = sink.Pictures();
    ASSERT_EQ(pictures.size(), oracle.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(pictures[i].dataType, ENUM_INTERFACE_DATA_RAW_DX9_NV12);
        EXPECT_EQ(pictures[i].width, 1920);
        EXPECT_EQ(pictures[i].height, 1080);
        EXPECT_EQ(pictures[i].pitch, 1920);
        EXPECT_EQ(pictures[i].memoryType, 0);
        // The hash covers the whole delivered buffer, so even one leftover padding line would
        // change it.
        EXPECT_EQ(h264test::Md5(pictures[i].bytes.data(), pictures[i].bytes.size()), oracle[i]) << "picture " << i;
    }
}

TEST(CastVideoDecoderTest, H264WithoutSinkBuffersReturnsEveryInputUndecoded)
{
    TempDir dir;
    const auto file = h264test::MakeStream(dir, "sd", "320x240", 3, "-preset ultrafast");
    ASSERT_FALSE(file.empty());
    const h264test::SenderBuffers split = h264test::SplitForSender(ReadFile(file));
    VideoSink sink;
    // Set before Init so that the decoder never gets an output buffer from this sink.
    sink.giveBuffers = false;
    Sender sender;
    Coded coded;
    coded.Add(split.parameterSets, ENUM_INTERFACE_DATA_H264_CONFIG_DATA, 0.0, &sender);
    for (const Bytes& p : split.pictures)
        coded.Add(p, ENUM_INTERFACE_DATA_H264, 0.0, &sender);
    // Declared after the sink, sender and coded data, so it is destroyed before them, as locals go
    // in reverse order.
    RembrelVideoDecoder decoder;
    ASSERT_EQ(decoder.Init(&sink, ENUM_INTERFACE_DATA_H264), 0);
    DecodeAll(decoder, coded, sender);
    // Inputs must come back to the sender exactly once even though nothing can be decoded;
    // otherwise a sender would run out of buffers.
    EXPECT_TRUE(sender.EachOnce());
    EXPECT_TRUE(sink.Pictures().empty());
}
