// The receiver libraries' picture converters over the table of widths that
// trip SIMD row writers, each writing into memory that ends at a guard page:
// the decoder's NV12 writer into a host buffer of exactly the layout's bytes,
// the presenter window's scaler into its own picture buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "guardedbuffer.h"
#include "libs/platform/frametypes.h"
#include "libs/platform/h264decoder.h"
#include "libs/platform/presenterwindow.h"

using namespace MF_NAMESPACE;

namespace {

constexpr int kHeights[] = {5, 6};

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// A decoded picture whose luma counts along each row and whose chroma planes
// hold `u` and `v`.
FramePtr DecodedPicture(AVPixelFormat format, int w, int h, uint8_t u, uint8_t v)
{
    FramePtr f(av_frame_alloc());
    f->format = format;
    f->width = w;
    f->height = h;
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return nullptr;
    const int chromaWidth = format == AV_PIX_FMT_YUV444P ? w : (w + 1) / 2;
    const int chromaRows = format == AV_PIX_FMT_YUV444P ? h : (h + 1) / 2;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(16 + (x + y) % 200);
    }
    for (int y = 0; y < chromaRows; ++y) {
        std::memset(f->data[1] + y * f->linesize[1], u, chromaWidth);
        std::memset(f->data[2] + y * f->linesize[2], v, chromaWidth);
    }
    return f;
}

} // namespace

// The mirroring path: every picture of the table in the host's buffer of
// exactly Nv12LayoutFor's bytes, from the decoder's 4:2:0 output and from a
// full-range and a 4:4:4 one (the conversion through rows of its own, which
// also brings full range down to the limited range the buffers carry).
TEST(Nv12Writer, WritesEveryWidthInsideTheHostBuffer)
{
    Nv12Writer writer;
    for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV444P}) {
        for (const int w : guardedTableWidths()) {
            for (const int h : kHeights) {
                const FramePtr picture = DecodedPicture(format, w, h, 90, 240);
                ASSERT_TRUE(picture);
                const Nv12Layout layout = Nv12LayoutFor(w, h);
                GuardedBuffer host(static_cast<size_t>(layout.bytes));
                ASSERT_TRUE(writer.Write(picture.get(), host.data())) << w << "x" << h;
                const uint8_t* lastLuma = host.data() + int64_t{layout.pitch} * (h - 1) + (w - 1);
                const uint8_t* lastChroma = host.data() + host.size() - layout.pitch + 2 * ((w + 1) / 2 - 1);
                // The last luma row's end is the chroma plane's start.
                const uint8_t* firstChroma = host.data() + int64_t{layout.pitch} * h;
                const int luma = picture->data[0][(h - 1) * picture->linesize[0] + w - 1];
                const bool full = format == AV_PIX_FMT_YUVJ420P;
                const double expected[] = {full ? 16 + luma * 219.0 / 255 : luma,
                                           full ? 128 + (90 - 128) * 224.0 / 255 : 90,
                                           full ? 128 + (240 - 128) * 224.0 / 255 : 240};
                const double tolerance = format == AV_PIX_FMT_YUV420P ? 0 : 1;
                const double got[] = {double(*lastLuma), double(lastChroma[0]), double(lastChroma[1]),
                                      double(firstChroma[0]), double(firstChroma[1])};
                for (int i = 0; i < 5; ++i)
                    ASSERT_NEAR(got[i], expected[i < 3 ? i : i - 2], tolerance)
                        << format << " " << w << "x" << h << " sample " << i;
            }
        }
    }
}

// The window's picture at the size it is drawn, from packed NV12 and YV12
// pictures of pure red (BT.601 limited range).
TEST(PresenterPictureScaler, WritesEveryWidthInsideThePictureBuffer)
{
    struct Scaler {
        ~Scaler() { sws_freeContext(context); }
        SwsContext* context = nullptr;
    } scaler;
    for (const PresenterPicture layout : {PresenterPicture::kNv12, PresenterPicture::kYv12}) {
        for (const int w : guardedTableWidths()) {
            for (const int h : kHeights) {
                const Nv12Layout planes = Nv12LayoutFor(w, h);
                std::vector<uint8_t> picture(static_cast<size_t>(planes.bytes));
                const size_t luma = size_t(planes.pitch) * planes.lumaRows;
                std::memset(picture.data(), 81, luma);
                if (layout == PresenterPicture::kNv12) {
                    for (size_t i = luma; i + 1 < picture.size(); i += 2) {
                        picture[i] = 90;
                        picture[i + 1] = 240;
                    }
                } else {
                    const size_t chroma = size_t(planes.pitch / 2) * planes.chromaRows;
                    std::memset(picture.data() + luma, 240, chroma);
                    std::memset(picture.data() + luma + chroma, 90, chroma);
                }
                GuardedBuffer image(PresenterImageBytes(w, h));
                ASSERT_TRUE(ScalePresenterPicture(&scaler.context, picture.data(), w, h, layout, AV_PIX_FMT_BGR0, w, h,
                                                  image.data()))
                    << int(layout) << " " << w << "x" << h;
                const uint8_t* last = image.data() + (size_t(w) * h - 1) * 4;
                ASSERT_NEAR(last[0], 0, 3) << int(layout) << " " << w << "x" << h; // B
                ASSERT_NEAR(last[1], 0, 3) << int(layout) << " " << w << "x" << h; // G
                ASSERT_NEAR(last[2], 254, 3) << int(layout) << " " << w << "x" << h; // R
            }
        }
    }
}
