/*
 * Runs DataChannelObserver against a live pair of connected WebRTC ends and also by calling its
 * handlers directly. In the live tests messages are sent from the remote channel, and the observer
 * registered on the local one turns them into Qt signals that QSignalSpy records. Those signals
 * need a running event loop, so the tests pump it while they wait. Both ends must be open before
 * anything is sent.
 */
#include "rtc/datachannelobserver.h"

#include <gtest/gtest.h>

#include "webrtcbinpair.h"
#include "logcapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>

using namespace qvrtc;

namespace {

constexpr int kDeadlineMs = 30000;

// Polls the condition on the calling thread and runs the event loop between checks, so queued
// signals can reach the spies. The deadline is tested only between rounds, so a condition that
// blocks is not cut short.
bool waitFor(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > kDeadlineMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qSleep(5);
    }
    return true;
}

class DataChannelObserverTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

} // namespace

TEST_F(DataChannelObserverTest, MessagesAndStateOfARealChannelArriveOnTheObserversThread)
{
    // Locals are destroyed in reverse order: the spies go first, then the observer, then the pair
    // it is registered on.
    LogCapture log;
    WebrtcbinPair pair;
    DataChannelObserver observer;
    QSignalSpy states(&observer, &DataChannelObserver::stateChanged);
    QSignalSpy messages(&observer, &DataChannelObserver::message);
    observer.registerOn(pair.local);
    ASSERT_TRUE(waitFor([&] { return pair.readyState(pair.local) == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN; }));
    // The channel can report open before the observer's signal has reached this thread, so the spy
    // gets its own wait.
    ASSERT_TRUE(waitFor([&] { return !states.isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return pair.remote.load() != nullptr; }));
    GstWebRTCDataChannel* remote = pair.remote.load();
    ASSERT_TRUE(waitFor([&] { return pair.readyState(remote) == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN; }));

    // Text and binary alike. webrtcbin announces a 64 KiB message limit and
    // its sender holds to it, as browsers do.
    gst_webrtc_data_channel_send_string_full(remote, "hello", nullptr);
    // The explicit length keeps the leading zero byte, which would otherwise end the string and
    // leave the array empty.
    const QByteArray binary("\x00\x01\xff", 3);
    GBytes* bytes = g_bytes_new(binary.constData(), gsize(binary.size()));
    gst_webrtc_data_channel_send_data_full(remote, bytes, nullptr);
    g_bytes_unref(bytes);
    // One byte over the limit, so the send must fail. The message after it is therefore expected
    // at index 2, not 3.
    const QByteArray big(DataChannelObserver::kMaxMessageBytes + 1, 'x');
    bytes = g_bytes_new(big.constData(), gsize(big.size()));
    GError* error = nullptr;
    EXPECT_FALSE(gst_webrtc_data_channel_send_data_full(remote, bytes, &error));
    g_clear_error(&error);
    g_bytes_unref(bytes);
    gst_webrtc_data_channel_send_string_full(remote, "last", nullptr);

    // Waiting for at least three lets a surplus message fail the exact count below instead of
    // running into the deadline.
    ASSERT_TRUE(waitFor([&] { return messages.size() >= 3; })) << log.lines().join('\n').toStdString();
    EXPECT_EQ(messages.size(), 3);
    EXPECT_EQ(messages.at(0).at(0).toByteArray(), "hello");
    EXPECT_EQ(messages.at(1).at(0).toByteArray(), binary);
    EXPECT_EQ(messages.at(2).at(0).toByteArray(), "last");

    // After unregister nothing more arrives, and the handlers are gone.
    observer.unregister();
    gst_webrtc_data_channel_send_string_full(remote, "late", nullptr);
    // Absence cannot be polled for, so this runs the event loop for a fixed time to let a stray
    // delivery show up.
    QTest::qWait(200);
    EXPECT_EQ(messages.size(), 3);
    // Matches on the signal id alone, so a handler from any source would count; 0 means none is
    // connected.
    EXPECT_EQ(g_signal_handler_find(pair.local, G_SIGNAL_MATCH_ID, g_signal_lookup("on-message-string",
                                    G_OBJECT_TYPE(pair.local)), 0, nullptr, nullptr, nullptr), 0u);
}

TEST_F(DataChannelObserverTest, EmptyBufferOnlyLogs)
{
    LogCapture log;
    DataChannelObserver observer;
    QSignalSpy messages(&observer, &DataChannelObserver::message);
    QSignalSpy amounts(&observer, &DataChannelObserver::bufferedAmountChanged);
    observer.OnMessage(QByteArray());
    // 2^40 does not fit in 32 bits; cut to that width it would arrive as 0. No events are
    // processed here, so the signal must be emitted before the call returns.
    observer.OnBufferedAmountChange(quint64(1) << 40);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(log.contains("The DataBuffer is empty"));
    ASSERT_EQ(amounts.size(), 1);
    EXPECT_EQ(amounts.first().at(0).toULongLong(), quint64(1) << 40);
}

// The observer may go away while a streaming thread is delivering.
TEST_F(DataChannelObserverTest, DestroyedWhileTheRemoteFloods)
{
    WebrtcbinPair pair;
    ASSERT_TRUE(waitFor([&] { return pair.remote.load() != nullptr; }));
    GstWebRTCDataChannel* remote = pair.remote.load();
    ASSERT_TRUE(waitFor([&] { return pair.readyState(remote) == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN; }));
    for (int round = 0; round < 5; ++round) {
        auto observer = std::make_unique<DataChannelObserver>();
        observer->registerOn(pair.local);
        for (int i = 0; i < 200; ++i)
            gst_webrtc_data_channel_send_string_full(remote, "flood", nullptr);
        // A single pass does not wait for all 200 messages, so some may still be in flight when
        // the observer is destroyed, here without a prior unregister().
        QCoreApplication::processEvents();
        observer.reset();
    }
    // Gives deliveries left over from the last round time to run; the test counts no messages and
    // only has to get through this.
    QTest::qWait(200);
}
