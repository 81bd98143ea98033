// The surface item in a real window under Xvfb with Mesa's software OpenGL:
// window grabs must show the source's picture, upright and rotated.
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

struct Yuv {
    uint8_t y, u, v;
};
// BT.601 limited range.
const Yuv kRed{81, 90, 240}, kGreen{145, 54, 34}, kBlue{41, 240, 110}, kWhite{235, 128, 128};

// Quadrants: red top left, green top right, blue bottom left, white bottom right.
std::shared_ptr<VideoDataFrame> quadrants(int size, ColorFormat format)
{
    const int half = size / 2;
    std::vector<uint8_t> y(size * size), u(half * half), v(half * half);
    for (int row = 0; row < size; ++row) {
        for (int col = 0; col < size; ++col) {
            const Yuv& c = row < half ? (col < half ? kRed : kGreen) : (col < half ? kBlue : kWhite);
            y[row * size + col] = c.y;
            if (row % 2 == 0 && col % 2 == 0) {
                u[(row / 2) * half + col / 2] = c.u;
                v[(row / 2) * half + col / 2] = c.v;
            }
        }
    }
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

bool near(QRgb pixel, QColor expected)
{
    return qAbs(qRed(pixel) - expected.red()) < 48 && qAbs(qGreen(pixel) - expected.green()) < 48
        && qAbs(qBlue(pixel) - expected.blue()) < 48;
}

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
        static bool registered = false;
        if (!registered) {
            qmlRegisterType<QVQTSurfaceItem>("Mediaflux", 1, 0, "QVQTSurfaceItem");
            registered = true;
        }
        view.rootContext()->setContextProperty("videoSource", &source);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setSource(QUrl(QStringLiteral("qrc:/surface_test.qml")));
        ASSERT_EQ(view.status(), QQuickView::Ready);
        view.resize(200, 200);
        // Grabbing a window that the render thread has not drawn yet crashes Qt 5.
        QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        ASSERT_TRUE(swapped.count() > 0 || swapped.wait(10000));
        item = view.rootObject()->findChild<QVQTSurfaceItem*>("surface");
        ASSERT_TRUE(item);
    }

    // Grabs until the picture shows or the deadline passes.
    bool shows(const std::function<bool(const QImage&)>& check)
    {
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

    QRgb at(double fx, double fy) const
    {
        return last.pixel(static_cast<int>(fx * last.width()), static_cast<int>(fy * last.height()));
    }

    QTVideoSource source;
    QQuickView view;
    QVQTSurfaceItem* item = nullptr;
    QImage last;
};

TEST_F(SurfaceItem, ShowsTheSourcesPictureInEveryLayout)
{
    EXPECT_EQ(source.getRenderItem(), item);
    EXPECT_EQ(item->getWindow(), &view);
    for (int i = 0; i < 100 && view.rootObject()->property("surfaceSignals").toInt() == 0; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(view.rootObject()->property("surfaceSignals").toInt(), 1);
    for (ColorFormat format : {COLOR_FORMAT_YUV420P, COLOR_FORMAT_YV12, COLOR_FORMAT_NV12}) {
        SCOPED_TRACE(format);
        // Delivered from another thread, as decoders do.
        auto frame = quadrants(64, format);
        std::thread([&] { source.setFrame(frame); }).join();
        const bool ok = shows([&](const QImage&) {
            return near(at(0.25, 0.25), Qt::red) && near(at(0.75, 0.25), Qt::green)
                && near(at(0.25, 0.75), Qt::blue) && near(at(0.75, 0.75), Qt::white);
        });
        EXPECT_TRUE(ok) << qPrintable(QColor(at(0.25, 0.25)).name()) << " "
                        << qPrintable(QColor(at(0.75, 0.25)).name());
        EXPECT_EQ(item->frameSize(), QSize(64, 64));
        source.flush();
    }
    // After a flush the item draws nothing: the black background shows.
    EXPECT_TRUE(shows([&](const QImage&) { return near(at(0.25, 0.25), Qt::black); }));
}

TEST_F(SurfaceItem, RotationIsReportedAndApplied)
{
    auto frame = quadrants(64, COLOR_FORMAT_YUV420P);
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
    std::fill(block.begin(), block.begin() + 64 * 32, kWhite.y);
    std::fill(block.begin() + 64 * 32, block.end(), 128);
    source.setFrame(std::make_shared<VideoDataFrame>(block.data(), 64, 64, 32, COLOR_FORMAT_YUV420P, 0, true));
    EXPECT_TRUE(shows([&](const QImage&) {
        return near(at(0.5, 0.5), Qt::white) && near(at(0.5, 0.1), Qt::black) && near(at(0.5, 0.9), Qt::black);
    }));
}

TEST_F(SurfaceItem, SourceAndItemLetGoOfEachOther)
{
    auto* other = new QTVideoSource();
    other->setRenderItem(item);
    EXPECT_EQ(item->source(), other);
    EXPECT_EQ(source.getRenderItem(), nullptr);
    other->setFrame(quadrants(16, COLOR_FORMAT_NV12));
    EXPECT_TRUE(shows([&](const QImage&) { return near(at(0.25, 0.25), Qt::red); }));
    // Destroying the shown source while a frame waits to be drawn.
    other->setFrame(quadrants(16, COLOR_FORMAT_YUV420P));
    delete other;
    EXPECT_EQ(item->source(), nullptr);
    EXPECT_TRUE(shows([&](const QImage&) { return near(at(0.25, 0.25), Qt::black); }));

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
    ASSERT_TRUE(decoder->init(64, 64, VIDEO_CODEC_VP8, item, nullptr, false));
    for (const auto& bytes : packets)
        decoder->decode(std::make_shared<EncodedVideoFrame>(bytes.data(), bytes.size(), 0, 64, 64, true));
    EXPECT_TRUE(shows([&](const QImage&) { return near(at(0.5, 0.5), Qt::red); }))
        << qPrintable(QColor(at(0.5, 0.5)).name());
    EXPECT_NE(item->source(), &source);
    // The decoder's own source goes with it; the item is left without one.
    decoder.reset();
    EXPECT_TRUE(shows([&](const QImage&) { return item->source() == nullptr && near(at(0.5, 0.5), Qt::black); }));
}

} // namespace
