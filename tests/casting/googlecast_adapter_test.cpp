// The Google Cast adapter's decoder sink without a sender: pictures copied
// from the library decoders' plain-memory layout into packed frames, and PCM
// buffers chained back to the decoder, silenced while muted.
#include "casting/googlecast/customdecoderimp.h"
#include "casting/googlecast/googlecastprivate.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

using namespace orvanti::rembrel::sdk;

namespace {

// A buffer as the library's decoders fill it: luma rows at `pitch`, then for
// YV12 the V and U planes at half the pitch, for NV12 interleaved UV at the pitch.
struct Picture {
    // Owns the memory that buffer.data points into. Moving a Picture keeps the vector's allocation
    // and so the pointer, but a copy's buffer would still point at the first Picture's bytes.
    std::vector<uint8_t> bytes;
    RembrelFrameBuffer buffer;
    // Passed to copyPicture beside the buffer, so a test can claim less room than the buffer's own
    // fields ask for.
    int capacity = 0;
};

Picture MakePicture(int type, int width, int height, int pitch)
{
    // Rounded up so that an odd last row keeps its chroma: 18 rows give 9.
    const int chromaRows = (height + 1) / 2;
    Picture p;
    // For 30x18 at pitch 48 both layouts come to 1296 bytes: 864 of luma, then 2 * 24 * 9 or 48 *
    // 9 = 432 of chroma.
    p.capacity = type == ENUM_INTERFACE_DATA_RAW_DX9_YV12 ? pitch * height + 2 * (pitch / 2) * chromaRows
                                                          : pitch * height + pitch * chromaRows;
    p.bytes.assign(size_t(p.capacity), 0xEE); // padding shows up if copied
    // The value changes with every row and column, so a copy that steps by the wrong stride lands
    // on wrong numbers.
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            p.bytes[size_t(r * pitch + c)] = uint8_t(r + c);
    uint8_t* chroma = p.bytes.data() + pitch * height;
    const int chromaWidth = (width + 1) / 2;
    if (type == ENUM_INTERFACE_DATA_RAW_DX9_YV12) {
        for (int r = 0; r < chromaRows; ++r)
            for (int c = 0; c < chromaWidth; ++c) {
                chroma[r * (pitch / 2) + c] = 0x40;                              // V
                // U starts one whole V plane further on, at 24 * 9 = 216 bytes for pitch 48. The
                // two planes hold different values so that swapped ones are noticed.
                chroma[(pitch / 2) * chromaRows + r * (pitch / 2) + c] = 0x80; // U
            }
    } else {
        // Every type but YV12 is filled this way, the H264 one included.
        for (int r = 0; r < chromaRows; ++r)
            for (int c = 0; c < chromaWidth; ++c) {
                chroma[r * pitch + 2 * c] = 0x80;     // U
                chroma[r * pitch + 2 * c + 1] = 0x40; // V
            }
    }
    p.buffer.data = p.bytes.data();
    p.buffer.dataSize = p.capacity;
    p.buffer.dataType = type;
    // The fields are shared with sound; for a picture they hold its width and height.
    p.buffer.sampleRateOrWidth = width;
    p.buffer.channelsOrHeight = height;
    p.buffer.pitch = pitch;
    p.buffer.timestamp = 1.5;
    return p;
}

// The format is the one expected of the copied frame, which the buffer's type does not always
// name: the H264 case expects NV12.
struct PictureCase {
    int type;
    int width, height, pitch;
    mediaflux::ColorFormat format;
};

class GoogleCastPicture : public ::testing::TestWithParam<PictureCase> {};

TEST_P(GoogleCastPicture, IsCopiedPackedWithItsChromaInPlace)
{
    const PictureCase c = GetParam();
    Picture p = MakePicture(c.type, c.width, c.height, c.pitch);
    auto frame = googlecast::CustomDecoderImp::copyPicture(p.buffer, p.capacity);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->colorFormat, c.format);
    EXPECT_EQ(frame->width, c.width);
    EXPECT_EQ(frame->height, c.height);
    // The row padding must be gone: rows of 30 pixels at pitch 48 come out 30 apart.
    EXPECT_EQ(frame->stride, c.width);
    // The buffer's 1.5 becomes 1500000, a factor of a million.
    EXPECT_EQ(frame->timestamp, 1500000);
    // ASSERT leaves the test at the first wrong pixel, so a bad copy gives one message and not
    // hundreds.
    for (int r = 0; r < c.height; ++r)
        for (int col = 0; col < c.width; ++col)
            ASSERT_EQ(frame->plane(0)[r * frame->planeStride(0) + col], uint8_t(r + col)) << r << "," << col;
    const int chromaRows = (c.height + 1) / 2;
    const int chromaWidth = (c.width + 1) / 2;
    for (int r = 0; r < chromaRows; ++r)
        for (int col = 0; col < chromaWidth; ++col) {
            if (c.format == mediaflux::COLOR_FORMAT_NV12) {
                ASSERT_EQ(frame->plane(1)[r * frame->planeStride(1) + 2 * col], 0x80);
                ASSERT_EQ(frame->plane(1)[r * frame->planeStride(1) + 2 * col + 1], 0x40);
            } else {
                // The frame has U in plane 1 and V in plane 2, while the YV12 buffer has V first,
                // so the copy has to exchange them.
                ASSERT_EQ(frame->plane(1)[r * frame->planeStride(1) + col], 0x80) << "U at " << r << "," << col;
                ASSERT_EQ(frame->plane(2)[r * frame->planeStride(2) + col], 0x40) << "V at " << r << "," << col;
            }
        }
}

// The first case has no padding; the others have 18 or 16 bytes of it per row. A width of 30 also
// gives an odd chroma width, 15.
INSTANTIATE_TEST_SUITE_P(
    Layouts, GoogleCastPicture,
    ::testing::Values(PictureCase{ENUM_INTERFACE_DATA_RAW_DX9_YV12, 64, 36, 64, mediaflux::COLOR_FORMAT_YV12},
                      PictureCase{ENUM_INTERFACE_DATA_RAW_DX9_YV12, 30, 18, 48, mediaflux::COLOR_FORMAT_YV12},
                      PictureCase{ENUM_INTERFACE_DATA_RAW_DX9_NV12, 30, 18, 48, mediaflux::COLOR_FORMAT_NV12},
                      PictureCase{ENUM_INTERFACE_DATA_H264, 64, 36, 80, mediaflux::COLOR_FORMAT_NV12}));

TEST(GoogleCastPictureRefusal, BuffersThatCannotHoldTheirPictureShowNothing)
{
    Picture p = MakePicture(ENUM_INTERFACE_DATA_RAW_DX9_NV12, 64, 36, 64);
    // The picture needs 64 * 36 + 64 * 18 = 3456 bytes, so one byte less is already too little.
    EXPECT_FALSE(googlecast::CustomDecoderImp::copyPicture(p.buffer, p.capacity - 1));
    // At this pitch the size sum is only 1728 bytes and would fit, so the refusal has to come from
    // comparing pitch with width.
    p.buffer.pitch = 32; // narrower than the picture
    EXPECT_FALSE(googlecast::CustomDecoderImp::copyPicture(p.buffer, p.capacity));
    p.buffer.pitch = 64;
    // With the pitch put back only the height is wrong: its luma alone would take 64 MiB.
    p.buffer.channelsOrHeight = 1 << 20;
    EXPECT_FALSE(googlecast::CustomDecoderImp::copyPicture(p.buffer, p.capacity));
}

// Records the buffers that come back to their owner.
struct Owner : RembrelFrameCompletionInterface {
    void VideoFrameComplete(RembrelFrameBuffer* b) override
    {
        // Sound may come back on another thread while the test polls, so the lists change under
        // the lock.
        std::lock_guard<std::mutex> lock(mutex);
        video.push_back(b);
    }
    void AudioFrameComplete(RembrelFrameBuffer* b) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        audio.push_back(b);
    }
    size_t audioCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return audio.size();
    }
    std::mutex mutex;
    // Kept in the order of return, so a list can be compared with the one handed in.
    std::vector<RembrelFrameBuffer*> video, audio;
};

TEST(GoogleCastSink, PicturesAreEmittedOnceAndEveryBufferGoesBackOnce)
{
    googlecast::CustomDecoderImp sink;
    QSignalSpy pictures(&sink, &googlecast::CustomDecoderImp::decodedVideoFrame);
    CBVideoDataStruct_ d;
    d.dataType = ENUM_INTERFACE_DATA_RAW_DX9_YV12;
    d.width = 32;
    d.height = 16;
    d.stride = 32;
    // 512 bytes of luma and 256 of chroma.
    d.size = 32 * 16 * 3 / 2;
    std::vector<RembrelFrameBuffer*> made;
    ASSERT_EQ(sink.CBAllocateVideo(d, 4, made), 4);
    ASSERT_EQ(made.size(), 4u);
    Owner owner;
    for (RembrelFrameBuffer* b : made) {
        // The sink returns a buffer through this field, so it is set before the buffer is handed
        // over.
        b->owner = &owner;
        EXPECT_EQ(sink.CBReceiveVideo(b, false), 0);
    }
    // Checked without running the event loop: the signal has to be emitted inside CBReceiveVideo.
    EXPECT_EQ(pictures.count(), 4);
    // Equal lists mean that each buffer came back once and in order.
    EXPECT_EQ(owner.video, made);

    // A buffer the sink did not make is given back and shows nothing.
    Picture foreign = MakePicture(ENUM_INTERFACE_DATA_RAW_DX9_NV12, 16, 16, 16);
    foreign.buffer.owner = &owner;
    // Refusal still completes the buffer: the owner's count goes from 4 to 5 while the pictures
    // stay at 4.
    EXPECT_EQ(sink.CBReceiveVideo(&foreign.buffer, false), -1);
    EXPECT_EQ(owner.video.size(), 5u);
    EXPECT_EQ(pictures.count(), 4);

    // A second allocation replaces the first (the sanitizer sees the frees).
    std::vector<RembrelFrameBuffer*> again;
    ASSERT_EQ(sink.CBAllocateVideo(d, 2, again), 2);
    sink.CBDeInitVideo(true, ENUM_INTERFACE_DATA_H264);
}

TEST(GoogleCastSink, PcmComesBackToTheDecoderSilencedWhileMuted)
{
    googlecast::CustomDecoderImp sink;
    Owner decoder;
    // Not zero, so that silencing can be told from leaving the bytes alone.
    std::vector<uint8_t> pcm(64, 0x55);
    RembrelFrameBuffer b;
    b.data = pcm.data();
    b.dataSize = int(pcm.size());
    b.dataType = ENUM_INTERFACE_DATA_PCM_DATA;
    b.owner = &decoder;
    // No renderer: back at once, untouched.
    EXPECT_EQ(sink.CBReceiveAudio(&b, false), 0);
    ASSERT_EQ(decoder.audio.size(), 1u);
    EXPECT_EQ(pcm[10], 0x55);
    // The sink has put itself in the owner field, which is why the test sets the decoder again
    // before the next hand-over.
    EXPECT_EQ(b.owner, static_cast<RembrelFrameCompletionInterface*>(&sink));

    // Muted before the renderer exists: the setting has to hold for one opened later.
    sink.setMuted(true);
    sink.CBInitAudio(true, ENUM_INTERFACE_DATA_PCM_DATA, 48000, 2, 16, 4096);
    b.owner = &decoder;
    EXPECT_EQ(sink.CBReceiveAudio(&b, false), 0);
    // Played (or refused by a renderer without a device), it comes back once.
    for (int i = 0; i < 200 && decoder.audioCount() < 2; ++i)
        QThread::msleep(10);
    // One return from the pass without a renderer and one from this pass; a third would mean a
    // buffer given back twice.
    EXPECT_EQ(decoder.audioCount(), 2u);
    // Silencing is done in the decoder's own memory, over all 64 bytes.
    EXPECT_EQ(std::count(pcm.begin(), pcm.end(), 0), 64);
    // The sink is declared first and so is destroyed after the decoder and the PCM; closing the
    // sound here happens while both still exist.
    sink.CBDeInitAudio(true, ENUM_INTERFACE_DATA_PCM_DATA);
}

} // namespace
