// The Miracast adapter without a source: the PIN a connection draws, relays
// and returns (never logged), video decoded from its start into the client's
// source for any item, and the service's refusals.
#include "casting/miracast/apvideosource.h"
#include "casting/miracast/client.h"
#include "casting/miracast/customtolvaneconnectioninterface.h"
#include "casting/miracast/customtolvaneinterface.h"
#include "casting/miracast/miracast.h"
#include "platform/mediaflux/qvqtsurfaceitem.h"

#include "castingchecks.h"
#include "logcapture.h"
#include "mediatestkit.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <set>
#include <thread>

using namespace miracast;
using castingtest::WaitUntil;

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

// Video decodes from its start, with no item anywhere: the pictures reach the
// client's video source, which holds the newest for whatever item the user
// interface hands over, before or after the first picture, or in place of
// another.
TEST(MiracastConnection, DecodesAtOnceIntoTheClientsSourceForAnyItem)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("bars.h264");
    ASSERT_TRUE(mediatest::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "3", "-c:v",
                                      "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-f", "h264", file}));
    const auto packets = mediatest::readPackets(file);
    ASSERT_FALSE(packets.empty());

    auto connection = std::make_shared<CustomTolvaneConnectionInterface>(nullptr, "0a0b0c0d0e0f", "", L"Tablet");
    Client client("0a0b0c0d0e0f", "Tablet", "", connection);
    APVideoSource source;
    client.setVideoSource(&source);
    mediaflux::QVQTSurfaceItem before;
    source.setRenderItem(&before);
    qint64 startMs = -1;
    std::thread library([&] {
        QElapsedTimer timer;
        timer.start();
        connection->CBInitVideo(true, orvanti::tolvane::sdk::ENUM_INTERFACE_DATA_H264, 64, 48);
        startMs = timer.elapsed();
        double timestamp = 0;
        for (const auto& bytes : packets) {
            orvanti::tolvane::sdk::TolvaneFrameBuffer buffer;
            buffer.data = const_cast<uint8_t*>(bytes.data());
            buffer.dataSize = static_cast<int32_t>(bytes.size());
            buffer.timestamp = timestamp += 0.04;
            buffer.sampleRateOrWidth = 64;
            buffer.channelsOrHeight = 48;
            buffer.dataType = orvanti::tolvane::sdk::ENUM_INTERFACE_DATA_H264;
            connection->CBReceiveVideo(&buffer, false);
        }
    });
    library.join();
    // The start waits for no item (it once waited 5 s for one).
    EXPECT_LT(startMs, 2500);
    EXPECT_TRUE(WaitUntil([&] { return source.currentFrame() != nullptr; }, 10000));
    EXPECT_EQ(before.source(), &source);

    // Items handed over later, in place of the first, draw the held picture.
    mediaflux::QVQTSurfaceItem after;
    source.setRenderItem(&after);
    EXPECT_EQ(after.source(), &source);
    EXPECT_EQ(before.source(), nullptr);
    source.removeRenderItem();
    EXPECT_NE(source.currentFrame(), nullptr);
    connection->stop();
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
