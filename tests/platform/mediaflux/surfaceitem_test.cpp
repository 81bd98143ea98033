// The surface item in a real window under Xvfb with Mesa's software OpenGL:
// window grabs must show the source's picture, upright and rotated.
#include "guardedbuffer.h"
#include "mediatestkit.h"

#include "platform/mediaflux/mediaflux.h"
#include "platform/mediaflux/qtmediafluxvideodecoder.h"
#include "platform/mediaflux/qtvideosource.h"
#include "platform/mediaflux/qvqtsurfaceitem.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQuickView>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QtQml>

#include <dlfcn.h>

#include <functional>
#include <thread>

using namespace mediaflux;

namespace {

// One solid colour as 8-bit samples, in the order in which the constants below list them.
struct Yuv {
    uint8_t y, u, v;
};
// BT.601 limited range.
const Yuv kRed{81, 90, 240}, kGreen{145, 54, 34}, kBlue{41, 240, 110}, kWhite{235, 128, 128};

// Quadrants: red top left, green top right, blue bottom left, white bottom right.
std::shared_ptr<VideoDataFrame> quadrants(int size, ColorFormat format)
{
    // The size must be a multiple of four: then the middle line falls on an even pixel and no 2x2
    // chroma block straddles two colours.
    const int half = size / 2;
    std::vector<uint8_t> y(size * size), u(half * half), v(half * half);
    for (int row = 0; row < size; ++row) {
        for (int col = 0; col < size; ++col) {
            const Yuv& c = row < half ? (col < half ? kRed : kGreen) : (col < half ? kBlue : kWhite);
            y[row * size + col] = c.y;
            // Chroma has one sample for each 2x2 block, taken from its top left pixel. With size
            // 64, the pixel at row 2, column 40 goes to index 1 * 32 + 20 = 52.
            if (row % 2 == 0 && col % 2 == 0) {
                u[(row / 2) * half + col / 2] = c.u;
                v[(row / 2) * half + col / 2] = c.v;
            }
        }
    }
    // NV12 keeps U and V interleaved in one plane, whose rows are as long as the luma rows; the
    // third plane is therefore null with a stride of 0.
    if (format == COLOR_FORMAT_NV12) {
        std::vector<uint8_t> uv(size * half);
        for (int i = 0; i < half * half; ++i) {
            uv[2 * i] = u[i];
            uv[2 * i + 1] = v[i];
        }
        return std::make_shared<VideoDataFrame>(y.data(), uv.data(), nullptr, size, size, 0, size, size, format, 0,
                                                true);
    }
    return std::make_shared<VideoDataFrame>(y.data(), u.data(), v.data(), size, half, half, size, size, format, 0,
                                            true);
}

// A wide margin of 47 per channel absorbs conversion and scaling differences, yet still tells the
// pure test colours apart, as those differ by about 255 in at least one channel.
bool near(QRgb pixel, QColor expected)
{
    return qAbs(qRed(pixel) - expected.red()) < 48 && qAbs(qGreen(pixel) - expected.green()) < 48
        && qAbs(qBlue(pixel) - expected.blue()) < 48;
}

// A QML window with one surface item that is bound to the fixture's source. The window and the
// source are made anew for each test, so pictures and links do not carry over from one test to the
// next.
class SurfaceItem : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Mesa unloads its driver at exit, which hides the driver's own leaks
        // from the suppression list; keep it mapped.
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    }

    void SetUp() override
    {
        initialize();
        // The fixture is set up once per test but the QML type belongs to the whole process, so it
        // is registered the first time only.
        static bool registered = false;
        if (!registered) {
            qmlRegisterType<QVQTSurfaceItem>("Mediaflux", 1, 0, "QVQTSurfaceItem");
            registered = true;
        }
        // The property must exist before the QML file is loaded, because its bindings look the
        // name up while loading.
        view.rootContext()->setContextProperty("videoSource", &source);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setSource(QUrl(QStringLiteral("qrc:/surface_test.qml")));
        ASSERT_EQ(view.status(), QQuickView::Ready);
        view.resize(200, 200);
        // Grabbing a window that the render thread has not drawn yet crashes Qt 5.
        QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // The first swap may already have happened during the wait for exposure, and wait() sees
        // only later ones, so the count is looked at first.
        ASSERT_TRUE(swapped.count() > 0 || swapped.wait(10000));
        // Found by its object name in the QML file; the item belongs to the view, so the pointer
        // must not be deleted.
        item = view.rootObject()->findChild<QVQTSurfaceItem*>("surface");
        ASSERT_TRUE(item);
    }

    // Grabs until the picture shows or the deadline passes.
    bool shows(const std::function<bool(const QImage&)>& check)
    {
        // Polling is needed because a picture handed to the source is drawn later. Each round lets
        // events through for up to 50 ms and then stores a new grab in `last`, which is where at()
        // reads; after a timeout the failure messages therefore describe the final grab.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 15000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            last = view.grabWindow();
            if (!last.isNull() && check(last))
                return true;
        }
        return false;
    }

    // The position is given as fractions from 0 up to but not including 1, and scaled by the
    // grab's own size, so the result does not depend on the window's size or pixel ratio.
    QRgb at(double fx, double fy) const
    {
        return last.pixel(static_cast<int>(fx * last.width()), static_cast<int>(fy * last.height()));
    }

    // Members are destroyed in reverse order, so the view and its item go before the source they
    // point to.
    QTVideoSource source;
    QQuickView view;
    QVQTSurfaceItem* item = nullptr;
    QImage last;
};

TEST_F(SurfaceItem, ShowsTheSourcesPictureInEveryLayout)
{
    // The link made in QML has to be visible from the source's side as well as the item's.
    EXPECT_EQ(source.getRenderItem(), item);
    EXPECT_EQ(item->getWindow(), &view);
    // Gives the signal up to 100 rounds to arrive. The check that follows wants exactly one, so a
    // repeated signal fails too.
    for (int i = 0; i < 100 && view.rootObject()->property("surfaceSignals").toInt() == 0; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(view.rootObject()->property("surfaceSignals").toInt(), 1);
    for (ColorFormat format : {COLOR_FORMAT_YUV420P, COLOR_FORMAT_YV12, COLOR_FORMAT_NV12}) {
        SCOPED_TRACE(format);
        // Delivered from another thread, as decoders do.
        auto frame = quadrants(64, format);
        // Joining at once means setFrame has returned before the first grab, and the shared frame
        // is not touched by two threads at a time.
        std::thread([&] { source.setFrame(frame); }).join();
        const bool ok = shows([&](const QImage&) {
            return near(at(0.25, 0.25), Qt::red) && near(at(0.75, 0.25), Qt::green)
                && near(at(0.25, 0.75), Qt::blue) && near(at(0.75, 0.75), Qt::white);
        });
        EXPECT_TRUE(ok) << qPrintable(QColor(at(0.25, 0.25)).name()) << " "
                        << qPrintable(QColor(at(0.75, 0.25)).name());
        EXPECT_EQ(item->frameSize(), QSize(64, 64));
        // The layouts show the same four colours, so the old picture is dropped before the next
        // layout is tried; otherwise it could pass for the new one.
        source.flush();
    }
    // After a flush the item draws nothing: the black background shows.
    EXPECT_TRUE(shows([&](const QImage&) { return near(at(0.25, 0.25), Qt::black); }));
}

TEST_F(SurfaceItem, RotationIsReportedAndApplied)
{
    auto frame = quadrants(64, COLOR_FORMAT_YUV420P);
    // The rotation is set before the frame is handed over, as from then on the renderer may be
    // reading it.
    frame->rotation = 90;
    source.setFrame(frame);
    // Turned a quarter clockwise: blue comes top left, red top right.
    const bool ok = shows([&](const QImage&) {
        return near(at(0.25, 0.25), Qt::blue) && near(at(0.75, 0.25), Qt::red)
            && near(at(0.75, 0.75), Qt::green) && near(at(0.25, 0.75), Qt::white);
    });
    EXPECT_TRUE(ok) << qPrintable(QColor(at(0.25, 0.25)).name());
    EXPECT_EQ(item->frameRotation(), 90);
}

TEST_F(SurfaceItem, PicturesKeepTheirShapeInsideTheItem)
{
    // A 2:1 picture in a square item: bars above and below.
    std::vector<uint8_t> block(frameBufferSize(COLOR_FORMAT_YUV420P, 64, 32));
    // The buffer holds 64 * 32 = 2048 bytes of luma followed by 1024 of chroma; 128 is the neutral
    // chroma value, which leaves pure white.
    std::fill(block.begin(), block.begin() + 64 * 32, kWhite.y);
    std::fill(block.begin() + 64 * 32, block.end(), 128);
    source.setFrame(std::make_shared<VideoDataFrame>(block.data(), 64, 64, 32, COLOR_FORMAT_YUV420P, 0, true));
    // With the item filling the 200 by 200 window, the picture is 200 by 100 and covers heights 50
    // to 150. The probes at 20 and 180 fall in the bars, the one at 100 in the picture.
    EXPECT_TRUE(shows([&](const QImage&) {
        return near(at(0.5, 0.5), Qt::white) && near(at(0.5, 0.1), Qt::black) && near(at(0.5, 0.9), Qt::black);
    }));
}

TEST_F(SurfaceItem, SourceAndItemLetGoOfEachOther)
{
    // Allocated by hand so that the test can destroy it while it is still attached to the item.
    auto* other = new QTVideoSource();
    other->setRenderItem(item);
    // An item has one source at a time: attaching the new one has to undo the link on both sides,
    // including the old source's pointer to the item.
    EXPECT_EQ(item->source(), other);
    EXPECT_EQ(source.getRenderItem(), nullptr);
    other->setFrame(quadrants(16, COLOR_FORMAT_NV12));
    EXPECT_TRUE(shows([&](const QImage&) { return near(at(0.25, 0.25), Qt::red); }));
    // Destroying the shown source while a frame waits to be drawn.
    other->setFrame(quadrants(16, COLOR_FORMAT_YUV420P));
    // The frame set just before may not have been drawn yet, so the item and the renderer have to
    // cope with the source going away in between.
    delete other;
    EXPECT_EQ(item->source(), nullptr);
    EXPECT_TRUE(shows([&](const QImage&) { return near(at(0.25, 0.25), Qt::black); }));

    // The link is made from the item's side this time and undone from the source's side, and the
    // item has to notice.
    item->setSource(&source);
    source.removeRenderItem();
    EXPECT_EQ(item->source(), nullptr);
}

TEST_F(SurfaceItem, DecoderDrawsOnTheItemGivenToInit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("red.ivf");
    ASSERT_TRUE(mediatest::runFfmpeg({"-f", "lavfi", "-i", "color=c=red:size=64x64:rate=25", "-frames:v", "5",
                                      "-c:v", "libvpx", "-f", "ivf", path}));
    const auto packets = mediatest::readPackets(path);
    ASSERT_FALSE(packets.empty());
    auto decoder = std::make_unique<QTMediafluxVideoDecoder>();
    // Passing the item to init makes the decoder show its pictures there, taking the item over
    // from the fixture's source.
    ASSERT_TRUE(decoder->init(64, 64, VIDEO_CODEC_VP8, item, nullptr, false));
    // The packets are fed in file order, since the later pictures of a VP8 stream are predicted
    // from earlier ones.
    for (const auto& bytes : packets)
        decoder->decode(std::make_shared<EncodedVideoFrame>(bytes.data(), bytes.size(), 0, 64, 64, true));
    EXPECT_TRUE(shows([&](const QImage&) { return near(at(0.5, 0.5), Qt::red); }))
        << qPrintable(QColor(at(0.5, 0.5)).name());
    // Compared only after red has been seen, when the decoder's source must have replaced the
    // fixture's.
    EXPECT_NE(item->source(), &source);
    // The decoder's own source goes with it; the item is left without one.
    decoder.reset();
    // Both conditions are polled together, which allows the item to be released and redrawn after
    // the decoder's destructor has returned.
    EXPECT_TRUE(shows([&](const QImage&) { return item->source() == nullptr && near(at(0.5, 0.5), Qt::black); }));
}

} // namespace

namespace {

// One solid picture in planes of its own, each ending at a guard page, so the
// upload faults if it reads a byte past any plane.
struct GuardedPicture {
    // The frame and the colour its centre must show, worked out from the same samples without help
    // from the renderer.
    std::shared_ptr<VideoDataFrame> frame;
    QColor expected;
};

// Computes the expected colour in floating point from the luma weights of red and blue. Example:
// 81, 90, 240 in BT.601 limited range gives luma 65 / 219 = 0.297 and pr 112 / 224 = 0.5, so red
// is 0.297 + 1.402 * 0.5 = 0.998, or 254, while green and blue come out just below zero and are
// clamped to 0.
QColor referenceRgb(int y, int u, int v, ColorMatrix matrix, ColorRange range)
{
    const double kr = matrix == COLOR_MATRIX_BT709 ? 0.2126 : 0.299;
    const double kb = matrix == COLOR_MATRIX_BT709 ? 0.0722 : 0.114;
    const bool full = range == COLOR_RANGE_FULL;
    // Limited range puts black at 16 and white at 235, a span of 219; chroma spans 224 around 128.
    // Full range uses 255 for both.
    const double luma = full ? y / 255.0 : (y - 16) / 219.0;
    const double pb = (u - 128) / (full ? 255.0 : 224.0);
    const double pr = (v - 128) / (full ? 255.0 : 224.0);
    const double r = luma + 2 * (1 - kr) * pr;
    const double b = luma + 2 * (1 - kb) * pb;
    // Luma is the weighted sum of the three channels, so green is what remains after red and blue,
    // divided by its own weight.
    const double g = (luma - kr * r - kb * b) / (1 - kr - kb);
    // Many sample triples lie outside what RGB can express, so the results are clamped to 0 to
    // 255.
    const auto byte = [](double c) { return qBound(0, qRound(c * 255), 255); };
    return QColor(byte(r), byte(g), byte(b));
}

// The serial number alone decides samples, matrix and range, so neighbouring tiles differ and a
// picture drawn in the wrong tile is noticed. Serial 3 gives y = 60 + 111 = 171, u = 80 + 159 % 96
// = 143 and v = 80 + 87 = 167, in BT.709 with full range.
GuardedPicture guardedPicture(int w, int h, ColorFormat format, int serial)
{
    // Odd sizes round up: a width of 683 has 342 chroma samples in a row.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const uint8_t y = static_cast<uint8_t>(60 + serial * 37 % 140);
    const uint8_t u = static_cast<uint8_t>(80 + serial * 53 % 96);
    const uint8_t v = static_cast<uint8_t>(80 + serial * 29 % 96);
    const ColorMatrix matrix = serial % 2 ? COLOR_MATRIX_BT709 : COLOR_MATRIX_BT601;
    const ColorRange range = serial % 4 >= 2 ? COLOR_RANGE_FULL : COLOR_RANGE_LIMITED;
    // The plane has no padding, so its last pixel is also the last byte before the guard page.
    auto luma = std::make_shared<GuardedBuffer>(static_cast<size_t>(w) * h);
    std::memset(luma->data(), y, luma->size());
    std::shared_ptr<VideoDataFrame> frame;
    if (format == COLOR_FORMAT_NV12) {
        auto uv = std::make_shared<GuardedBuffer>(static_cast<size_t>(2 * cw) * ch);
        for (size_t i = 0; i < uv->size(); i += 2) {
            uv->data()[i] = u;
            uv->data()[i + 1] = v;
        }
        // The frame points straight into the guarded buffers, and the local pointers end with this
        // function, so both are bundled into one object that is handed over as the planes' owner.
        auto keep = std::make_shared<std::pair<std::shared_ptr<GuardedBuffer>, std::shared_ptr<GuardedBuffer>>>(
            luma, uv);
        // An interleaved row takes 2 * cw bytes, which for an odd width is one more than the luma
        // row.
        frame = std::make_shared<VideoDataFrame>(luma->data(), uv->data(), nullptr, w, 2 * cw, 0, w, h, format, 0,
                                                 keep);
    } else {
        auto first = std::make_shared<GuardedBuffer>(static_cast<size_t>(cw) * ch);
        auto second = std::make_shared<GuardedBuffer>(static_cast<size_t>(cw) * ch);
        // YV12 is handed over V first: its plane 1 is still U.
        std::memset(first->data(), u, first->size());
        std::memset(second->data(), v, second->size());
        auto keep = std::make_shared<std::vector<std::shared_ptr<GuardedBuffer>>>(
            std::vector<std::shared_ptr<GuardedBuffer>>{luma, first, second});
        frame = std::make_shared<VideoDataFrame>(luma->data(), first->data(), second->data(), w, cw, cw, w, h,
                                                 format, 0, keep);
    }
    frame->colorMatrix = matrix;
    frame->colorRange = range;
    return {frame, referenceRgb(y, u, v, matrix, range)};
}

// Unlike near(), the tolerance is inclusive and chosen by the caller, so small errors in the
// colour conversion can be caught.
bool within(QRgb pixel, const QColor& expected, int tolerance)
{
    return qAbs(qRed(pixel) - expected.red()) <= tolerance && qAbs(qGreen(pixel) - expected.green()) <= tolerance
        && qAbs(qBlue(pixel) - expected.blue()) <= tolerance;
}

// A window of many surface items, each with a source of its own.
class SurfaceGrid : public ::testing::Test {
protected:
    // Eight by eight tiles of 24 make a window of 192 by 192 that checks 64 pictures with a single
    // grab.
    static constexpr int kColumns = 8;
    static constexpr int kRows = 8;
    static constexpr int kTile = 24;

    static void SetUpTestSuite()
    {
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    }

    void SetUp() override
    {
        initialize();
        view.setColor(Qt::black);
        view.resize(kColumns * kTile, kRows * kTile);
        for (int i = 0; i < kColumns * kRows; ++i) {
            sources.push_back(std::make_unique<QTVideoSource>());
            // The view's content item is the parent and owns the surface item; the `items` list
            // holds plain pointers that must not be deleted.
            auto* item = new QVQTSurfaceItem(view.contentItem());
            // Tiles are filled row by row: number 10 is in column 2 of row 1, at 48, 24. check()
            // uses the same formula to find the centres.
            item->setPosition(QPointF((i % kColumns) * kTile, (i / kColumns) * kTile));
            item->setSize(QSizeF(kTile, kTile));
            item->setSource(sources.back().get());
            items.push_back(item);
        }
        QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        ASSERT_TRUE(swapped.count() > 0 || swapped.wait(10000));
    }

    void TearDown() override
    {
        // Drops the pictures while the window still exists, ahead of the members' destruction.
        for (auto& source : sources)
            source->flush();
    }

    // Shows up to one picture per tile and checks each tile's centre.
    void check(const std::vector<std::pair<GuardedPicture, std::string>>& batch)
    {
        // Tiles beyond the end of a short batch are emptied, so they do not keep pictures from the
        // batch before.
        for (size_t i = 0; i < sources.size(); ++i) {
            if (i < batch.size())
                sources[i]->setFrame(batch[i].first.frame);
            else
                sources[i]->flush();
        }
        QImage grab;
        std::vector<bool> ok(batch.size(), false);
        // Drawing may lag behind setFrame, so up to 20 grabs are tried. Each one judges all tiles
        // afresh, and the check passes only when a single grab has every tile right.
        for (int attempt = 0; attempt < 20; ++attempt) {
            QCoreApplication::processEvents();
            grab = view.grabWindow();
            bool all = !grab.isNull();
            for (size_t i = 0; !grab.isNull() && i < batch.size(); ++i) {
                const int x = int((i % kColumns) * kTile + kTile / 2);
                const int y = int((i / kColumns) * kTile + kTile / 2);
                ok[i] = within(grab.pixel(x, y), batch[i].first.expected, 3);
                all = all && ok[i];
            }
            if (all)
                return;
        }
        // Reached only when no grab was right throughout; it reports the tiles that were wrong in
        // the last one, with the size and layout from their label.
        for (size_t i = 0; i < batch.size(); ++i) {
            const int x = int((i % kColumns) * kTile + kTile / 2);
            const int y = int((i / kColumns) * kTile + kTile / 2);
            EXPECT_TRUE(ok[i]) << batch[i].second << ": shown " << qPrintable(QColor(grab.pixel(x, y)).name())
                               << ", expected " << qPrintable(batch[i].first.expected.name());
        }
    }

    // Members are destroyed in reverse order, so here the sources go first while the items still
    // live in the view; the items have to accept losing them.
    QQuickView view;
    std::vector<std::unique_ptr<QTVideoSource>> sources;
    std::vector<QVQTSurfaceItem*> items;
};

TEST_F(SurfaceGrid, EveryPictureSizeAndLayoutDrawsWithinItsPlanesInItsColours)
{
    struct Size {
        int w, h;
    };
    std::vector<Size> sizes;
    // Heights a quarter of the width, odd and even, keep each picture's centre
    // in its tile's centre.
    for (int w : guardedTableWidths()) {
        // The height is at least 3 and made odd, and the second entry adds the even one. Width 100
        // gives 25 and 26; width 8 gives 3 and 4.
        const int h = std::max(3, w / 4) | 1;
        sizes.push_back({w, h});
        sizes.push_back({w, h + 1});
    }
    // What senders really start with: half of 1366x768, a portrait phone, and full screens.
    for (Size s : {Size{683, 384}, Size{360, 640}, Size{1366, 768}, Size{1080, 1920}, Size{1920, 1080},
                   Size{4096, 2160}})
        sizes.push_back(s);
    const ColorFormat formats[] = {COLOR_FORMAT_I420, COLOR_FORMAT_YV12, COLOR_FORMAT_YUV420P, COLOR_FORMAT_NV12};
    std::vector<std::pair<GuardedPicture, std::string>> batch;
    int serial = 0;
    int shown = 0;
    for (const Size& size : sizes) {
        for (ColorFormat format : formats) {
            // The serial keeps counting across sizes and layouts, so the colours, matrices and
            // ranges keep changing along with them.
            batch.emplace_back(guardedPicture(size.w, size.h, format, serial++),
                               std::to_string(size.w) + "x" + std::to_string(size.h) + " format "
                                   + std::to_string(format));
            // A batch is checked as soon as it fills the grid, which frees its guarded buffers
            // before more are made.
            if (batch.size() == items.size()) {
                check(batch);
                shown += int(batch.size());
                batch.clear();
                // One bad batch is enough to report; going on could repeat the same failure for
                // thousands of pictures.
                if (HasFailure())
                    return;
            }
        }
    }
    // The remainder, which may be empty; in that case the call merely clears the tiles.
    check(batch);
    shown += int(batch.size());
    // Guards against a shrunken width table. The count is 4 * (2 * widths + 6), so 748 widths,
    // giving 6008, are the fewest that pass.
    EXPECT_GT(shown, 6000);
}

TEST_F(SurfaceGrid, HiddenItemsDoNotTouchTheirPictures)
{
    // Planes that fault on any read: only a hidden item can hold them safely.
    GuardedPicture picture = guardedPicture(64, 64, COLOR_FORMAT_I420, 3);
    // One buffer of 4096 bytes serves as all three planes, since the 1024 bytes of a chroma plane
    // fit inside it. Access is forbidden before the frame is built, so even the frame's
    // constructor must not read the samples.
    auto locked = std::make_shared<GuardedBuffer>(64 * 64);
    locked->forbid();
    auto frame = std::make_shared<VideoDataFrame>(locked->data(), locked->data(), locked->data(), 64, 32, 32, 64,
                                                  64, COLOR_FORMAT_I420, 0, locked);
    // Hidden before the locked picture arrives, as a visible item could be drawn in between and
    // fault.
    items[0]->setVisible(false);
    sources[0]->setFrame(frame);
    // A visible neighbour with a readable picture gives the window something to draw, so the grabs
    // below do exercise the renderer.
    sources[1]->setFrame(picture.frame);
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        (void)view.grabWindow();
    }
    // The size is still reported for a hidden item, because it is known without reading the
    // planes.
    EXPECT_EQ(items[0]->frameSize(), QSize(64, 64));
    // Shown again with a readable picture: it is drawn at once.
    sources[0]->setFrame(picture.frame);
    // Made visible only after the locked picture has been replaced; the other way round, the
    // renderer could reach the forbidden planes.
    items[0]->setVisible(true);
    bool drawn = false;
    for (int i = 0; i < 20 && !drawn; ++i) {
        QCoreApplication::processEvents();
        const QImage grab = view.grabWindow();
        // The centre of tile 0 is the pixel at 12, 12.
        drawn = within(grab.pixel(kTile / 2, kTile / 2), picture.expected, 3);
    }
    EXPECT_TRUE(drawn);
}

} // namespace
