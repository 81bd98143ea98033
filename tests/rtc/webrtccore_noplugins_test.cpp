#include "rtc/webrtccore.h"

#include "logcapture.h"

#include <gtest/gtest.h>

// Run with an empty plugin path: init gives up and the engine stays stopped.
TEST(EngineWithoutPlugins, InitFailsBackToStopped)
{
    LogCapture log;
    qvrtc::WebRTCCore::instance()->init();
    EXPECT_EQ(qvrtc::WebRTCCore::instance()->status(), qvrtc::WebRTCCore::Stopped);
    EXPECT_TRUE(log.contains("ERROR|")) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains("GStreamer element missing: webrtcbin"));
    EXPECT_TRUE(log.contains("Old Status:  2 , New Status:  0"));
    qvrtc::WebRTCCore::instance()->deinit();
    EXPECT_TRUE(log.contains("Current status 0"));
}
