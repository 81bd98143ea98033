#include "rtc/datachannelobserver.h"

#include <gtest/gtest.h>

#include "interopanswerer.h"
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

GstWebRTCSessionDescription* awaitDescription(GstPromise* promise, const char* field)
{
    gst_promise_wait(promise);
    GstWebRTCSessionDescription* description = nullptr;
    if (const GstStructure* reply = gst_promise_get_reply(promise))
        gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
    gst_promise_unref(promise);
    return description;
}

void setDescription(GstElement* bin, const char* signal, GstWebRTCSessionDescription* description)
{
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(bin, signal, description, promise);
    gst_promise_wait(promise);
    gst_promise_unref(promise);
}

// Two webrtcbins in one pipeline, connected over loopback, with one data
// channel opened by the first.
class WebrtcbinPair
{
public:
    WebrtcbinPair()
    {
        pipeline = gst_pipeline_new(nullptr);
        offerer = gst_element_factory_make("webrtcbin", "offerer");
        answerer = gst_element_factory_make("webrtcbin", "answerer");
        gst_bin_add_many(GST_BIN(pipeline), offerer, answerer, nullptr);
        for (GstElement* bin : {offerer, answerer}) {
            g_object_set(bin, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
            InteropAnswerer::addLoopbackAddress(bin);
        }
        g_signal_connect(offerer, "on-ice-candidate", G_CALLBACK(&WebrtcbinPair::forward), answerer);
        g_signal_connect(answerer, "on-ice-candidate", G_CALLBACK(&WebrtcbinPair::forward), offerer);
        g_signal_connect(answerer, "on-data-channel", G_CALLBACK(&WebrtcbinPair::onRemoteChannel), this);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        g_signal_emit_by_name(offerer, "create-data-channel", "dataChannel", nullptr, &local);

        GstPromise* promise = gst_promise_new();
        g_signal_emit_by_name(offerer, "create-offer", nullptr, promise);
        GstWebRTCSessionDescription* offer = awaitDescription(promise, "offer");
        setDescription(offerer, "set-local-description", offer);
        setDescription(answerer, "set-remote-description", offer);
        gst_webrtc_session_description_free(offer);
        promise = gst_promise_new();
        g_signal_emit_by_name(answerer, "create-answer", nullptr, promise);
        GstWebRTCSessionDescription* answer = awaitDescription(promise, "answer");
        setDescription(answerer, "set-local-description", answer);
        setDescription(offerer, "set-remote-description", answer);
        gst_webrtc_session_description_free(answer);
    }

    ~WebrtcbinPair()
    {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        if (remote.load())
            g_object_unref(remote.load());
        if (local)
            g_object_unref(local);
        gst_object_unref(pipeline);
    }

    static void forward(GstElement*, guint mline, gchar* candidate, gpointer other)
    {
        g_signal_emit_by_name(GST_ELEMENT(other), "add-ice-candidate", mline, candidate);
    }

    static void onRemoteChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer self)
    {
        GstWebRTCDataChannel* none = nullptr;
        static_cast<WebrtcbinPair*>(self)->remote.compare_exchange_strong(
            none, GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel)));
    }

    int readyState(GstWebRTCDataChannel* channel) const
    {
        GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
        g_object_get(channel, "ready-state", &state, nullptr);
        return int(state);
    }

    GstElement* pipeline = nullptr;
    GstElement* offerer = nullptr;
    GstElement* answerer = nullptr;
    GstWebRTCDataChannel* local = nullptr;
    std::atomic<GstWebRTCDataChannel*> remote {nullptr};
};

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
    LogCapture log;
    WebrtcbinPair pair;
    DataChannelObserver observer;
    QSignalSpy states(&observer, &DataChannelObserver::stateChanged);
    QSignalSpy messages(&observer, &DataChannelObserver::message);
    observer.registerOn(pair.local);
    ASSERT_TRUE(waitFor([&] { return pair.readyState(pair.local) == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN; }));
    ASSERT_TRUE(waitFor([&] { return !states.isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return pair.remote.load() != nullptr; }));
    GstWebRTCDataChannel* remote = pair.remote.load();
    ASSERT_TRUE(waitFor([&] { return pair.readyState(remote) == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN; }));

    // Text and binary alike. webrtcbin announces a 64 KiB message limit and
    // its sender holds to it, as browsers do.
    gst_webrtc_data_channel_send_string_full(remote, "hello", nullptr);
    const QByteArray binary("\x00\x01\xff", 3);
    GBytes* bytes = g_bytes_new(binary.constData(), gsize(binary.size()));
    gst_webrtc_data_channel_send_data_full(remote, bytes, nullptr);
    g_bytes_unref(bytes);
    const QByteArray big(DataChannelObserver::kMaxMessageBytes + 1, 'x');
    bytes = g_bytes_new(big.constData(), gsize(big.size()));
    GError* error = nullptr;
    EXPECT_FALSE(gst_webrtc_data_channel_send_data_full(remote, bytes, &error));
    g_clear_error(&error);
    g_bytes_unref(bytes);
    gst_webrtc_data_channel_send_string_full(remote, "last", nullptr);

    ASSERT_TRUE(waitFor([&] { return messages.size() >= 3; })) << log.lines().join('\n').toStdString();
    EXPECT_EQ(messages.size(), 3);
    EXPECT_EQ(messages.at(0).at(0).toByteArray(), "hello");
    EXPECT_EQ(messages.at(1).at(0).toByteArray(), binary);
    EXPECT_EQ(messages.at(2).at(0).toByteArray(), "last");

    // After unregister nothing more arrives, and the handlers are gone.
    observer.unregister();
    gst_webrtc_data_channel_send_string_full(remote, "late", nullptr);
    QTest::qWait(200);
    EXPECT_EQ(messages.size(), 3);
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
        QCoreApplication::processEvents();
        observer.reset();
    }
    QTest::qWait(200);
}
