// The Miracast adapter without a source: the PIN a connection draws, relays
// and returns (never logged), a connection ended while it waits for its
// surface item, the video source's one hand-over per picture, and the
// service's refusals.
#include "casting/miracast/apvideosource.h"
#include "casting/miracast/customtolvaneconnectioninterface.h"
#include "casting/miracast/customtolvaneinterface.h"
#include "casting/miracast/miracast.h"
#include "platform/mediaflux/qvqtsurfaceitem.h"

#include "logcapture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>

#include <set>
#include <thread>

using namespace miracast;

namespace {

TEST(MiracastPin, IsFourDigitsFromTheWholeRange)
{
    std::set<int> seen;
    for (int i = 0; i < 5000; ++i) {
        const std::string pin = CustomTolvaneConnectionInterface::drawPin();
        ASSERT_EQ(pin.size(), 4u) << pin;
        ASSERT_NE(pin[0], '0') << pin;
        const int value = std::stoi(pin);
        ASSERT_GE(value, 1000);
        ASSERT_LE(value, 9999);
        seen.insert(value);
    }
    // 5000 uniform draws from 9000 values: both ends of the range are reached.
    EXPECT_LT(*seen.begin(), 1100);
    EXPECT_GT(*seen.rbegin(), 9900);
    EXPECT_GT(seen.size(), 3000u);
}

TEST(MiracastPin, TheSameTextIsRelayedAndReturnedAndNeverLogged)
{
    LogCapture log;
    CustomTolvaneInterface owner;
    QSignalSpy relayed(&owner, &QTolvaneInterface::clientPasswordGenerated);
    CustomTolvaneConnectionInterface connection(&owner, "0a0b0c0d0e0f", "", L"Tablet \u263a");
    std::string returned;
    // The library asks on its own thread.
    std::thread library([&] { returned = connection.CBPasswordRequested(); });
    library.join();
    ASSERT_EQ(relayed.count(), 1);
    EXPECT_EQ(relayed.at(0).at(0).toString(), "0a0b0c0d0e0f");
    EXPECT_EQ(relayed.at(0).at(1).toString(), QString::fromWCharArray(L"Tablet \u263a"));
    EXPECT_EQ(relayed.at(0).at(2).toString().toStdString(), returned);
    EXPECT_EQ(returned.size(), 4u);
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(QString::fromStdString(returned))) << line.toStdString();
}

TEST(MiracastConnection, AStopEndsTheWaitForTheSurfaceItem)
{
    CustomTolvaneInterface owner;
    CustomTolvaneConnectionInterface connection(&owner, "0a0b0c0d0e0f", "", L"Tablet");
    QSignalSpy announced(connection.signalCarrier(), &QMiraConnectionInterface::videoInitReceived);
    QElapsedTimer timer;
    timer.start();
    std::thread library(
        [&] { connection.CBInitVideo(true, orvanti::tolvane::sdk::ENUM_INTERFACE_DATA_H264, 0, 0); });
    while (announced.count() == 0 && timer.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(connection.streamAnnounced());
    connection.stop();
    library.join();
    EXPECT_LT(timer.elapsed(), CustomTolvaneConnectionInterface::kSurfaceItemWaitMs);
}

// The decoder draws on the item it was given through a source of its own, so
// the session's source holds a picture only while an item draws it; its
// capturer sees every picture either way.
TEST(MiracastVideoSource, HoldsPicturesOnlyWhileAnItemDrawsIt)
{
    APVideoSource source;
    struct : mediaflux::FrameCapturer {
        void onDecodedFrame(const std::shared_ptr<mediaflux::VideoDataFrame>&, int orientation) override
        {
            orientations.push_back(orientation);
        }
        std::vector<int> orientations;
    } capturer;
    source.setCapturer(&capturer);
    const auto picture = [] {
        std::vector<uint8_t> y(16 * 16, 80), uv(8 * 8, 128);
        return std::make_shared<mediaflux::VideoDataFrame>(y.data(), uv.data(), uv.data(), 16, 8, 8, 16, 16,
                                                           mediaflux::COLOR_FORMAT_YUV420P, 0, true);
    };
    QSignalSpy updated(&source, &mediaflux::QTVideoSource::frameUpdated);
    Q_EMIT source.frame(picture(), 90);
    EXPECT_EQ(source.currentFrame(), nullptr);
    EXPECT_EQ(updated.count(), 0);

    mediaflux::QVQTSurfaceItem item;
    source.setRenderItem(&item);
    const auto drawn = picture();
    Q_EMIT source.frame(drawn, 0);
    EXPECT_EQ(source.currentFrame().get(), drawn.get());
    EXPECT_EQ(updated.count(), 1);

    source.removeRenderItem();
    source.flush();
    Q_EMIT source.frame(picture(), 270);
    EXPECT_EQ(source.currentFrame(), nullptr);
    EXPECT_EQ(capturer.orientations, (std::vector<int>{90, 0, 270}));
    source.setCapturer(nullptr);
}

TEST(MiracastService, StopBeforeStartIsRefusedWithoutASignal)
{
    LogCapture log;
    MiraCast adapter;
    QSignalSpy stopped(&adapter, &MiraCast::serviceStopped);
    adapter.stop();
    EXPECT_TRUE(log.contains("Can't stop Miracast service. Service is not started."));
    EXPECT_EQ(stopped.count(), 0);
    EXPECT_FALSE(adapter.isStarted());
    // Kicks run on the pool and are waited for when the adapter goes.
    adapter.kickClient("0a0b0c0d0e0f");
}

} // namespace
