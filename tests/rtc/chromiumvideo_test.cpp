// A screen-sized track from headless Chromium through the engine's decoders
// to a video source and its surface item, checked by grabbing the window.
#include "interopcallfixture.h"

#include "rtc/videoreceivebranch.h"
#include "rtc/videosource.h"

#include "platform/mediaflux/mediaflux.h"
#include "platform/mediaflux/qvqtsurfaceitem.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <dlfcn.h>

using namespace qvrtc;

namespace {

class ScreenTrack : public ChromiumInterop, public ::testing::WithParamInterface<const char*>
{
protected:
    void TearDown() override
    {
        {
            QMutexLocker lock(&branchMutex);
            branch.reset(); // stops its streaming thread before the pipeline goes
        }
        ChromiumInterop::TearDown();
    }

    // Outlives the branch, which hands it frames until TearDown stops it.
    VideoSource source;
    QMutex branchMutex;
    std::unique_ptr<VideoReceiveBranch> branch;
};

bool near(QRgb pixel, QColor expected)
{
    return qAbs(qRed(pixel) - expected.red()) < 40 && qAbs(qGreen(pixel) - expected.green()) < 40
        && qAbs(qBlue(pixel) - expected.blue()) < 40;
}

} // namespace

// The page sends a screen-sized track of one colour; the engine's decoder policy decodes it on the streaming thread and the picture
// travels without a copy to the video source and its surface item.
TEST_P(ScreenTrack, DecodedScreenShowsInTheSurfaceItem)
{
    // Mesa unloads its driver at exit, which hides the driver's own leaks from
    // the suppression list; keep it mapped.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    mediaflux::initialize();
    const QColor colour(32, 128, 224);
    QQuickWindow window;
    window.resize(160, 90);
    mediaflux::QVQTSurfaceItem item(window.contentItem());
    item.setSize(QSizeF(160, 90));
    item.setSource(&source);
    QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Grabbing a window that the render thread has not drawn yet crashes Qt 5.
    ASSERT_TRUE(swapped.count() > 0 || swapped.wait(10000));
    QSignalSpy stats(&source, &VideoSource::frameStats);

    VideoDecoderFactory* decoders = WebRTCCore::instance()->videoDecoderFactory();
    ASSERT_NE(decoders, nullptr);
    videoPadHandler = [this, decoders](GstPad* pad, const QString&) {
        QMutexLocker lock(&branchMutex);
        branch = VideoReceiveBranch::create(pipeline->pipeline(), pad, *decoders, &source);
        return branch != nullptr;
    };
    const QString codec = GetParam();
    QUrlQuery query;
    query.addQueryItem("codec", codec);
    // Headless Chromium's tab and screen capture delivers no page pixels here,
    // so the screen is a canvas track painted one colour.
    query.addQueryItem("source", "canvas");
    query.addQueryItem("background", colour.name());
    startCall(query);

    QImage last;
    const bool shown = waitFor(
        [&] {
            if (stats.isEmpty())
                return false;
            last = window.grabWindow();
            return !last.isNull() && near(last.pixel(last.width() / 2, last.height() * 3 / 4), colour);
        },
        kCallDeadlineMs);
    const auto frame = source.currentFrame();
    ASSERT_TRUE(shown) << report() << "\nframe stats: " << stats.count() << "\nframe: "
                       << (frame ? QString("%1x%2 y %3 u %4 v %5").arg(frame->width).arg(frame->height)
                                       .arg(frame->plane(0)[frame->planeStride(0) * frame->height / 2 + frame->width / 2])
                                       .arg(frame->plane(1)[frame->planeStride(1) * frame->height / 4 + frame->width / 4])
                                       .arg(frame->plane(2)[frame->planeStride(2) * frame->height / 4 + frame->width / 4])
                                       .toStdString()
                                 : std::string("none"))
                       << "\npixel: "
                       << (last.isNull() ? std::string("none")
                                         : QColor(last.pixel(last.width() / 2, last.height() * 3 / 4))
                                               .name()
                                               .toStdString());
    EXPECT_EQ(pageStats().value("codec").toString(), "video/" + codec) << report();
    QMutexLocker lock(&branchMutex);
    ASSERT_TRUE(branch);
    EXPECT_STREQ(branch->decoderName(), "HardwareVideoDecoder");
    ASSERT_TRUE(source.currentFrame());
    EXPECT_EQ(source.currentFrame()->colorFormat, mediaflux::COLOR_FORMAT_YUV420P);
}

INSTANTIATE_TEST_SUITE_P(Codecs, ScreenTrack, ::testing::Values("H264", "VP8"),
                         [](const auto& info) { return std::string(info.param); });
