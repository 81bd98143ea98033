// The exported interface's defaults and its answers before the server exists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <openssl/ssl.h>

#include "libs/airplay/PelorusSharedTls.h"
#include "libs/airplay/public/PelorusApi.h"

using namespace orvanti::pelorus::sdk;

// Checks the exported types as plain values and the control object while no server runs. The
// buffer tests pin the field defaults and show that assignment shares the payload pointer. The API
// tests use PelorusApi objects without a successful Init, so the operations that return a status
// must answer -1. The TLS test reads process-wide state, so it needs every other PelorusApi object
// to be gone when it starts.
TEST(PelorusFrameBufferTest, DefaultsAndCopiesKeepEveryField)
{
    PelorusFrameBuffer b;
    EXPECT_EQ(b.index, -1);
    EXPECT_EQ(b.dataType, ENUM_INTERFACE_DATA_AUDIO_UNKNOWN);
    EXPECT_TRUE(b.isMirror);
    EXPECT_EQ(b.reservedTime, -1.0);
    EXPECT_EQ(b.owner, nullptr);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.device, nullptr);
    // The OR of these integers is zero only if each one is zero, so a single check covers all six.
    EXPECT_EQ(b.width | b.height | b.bitsPerSample | b.surfaceMode | b.reserved | b.size, 0);
    EXPECT_EQ(b.timestamp, 0.0);
    EXPECT_EQ(b.movieDuration, 0.0);
    const char zeros[256] = {};
    EXPECT_EQ(std::memcmp(b.metadata, zeros, sizeof(zeros)), 0);

    int payload = 7;
    b.data = &payload;
    b.size = 4;
    b.index = 3;
    // Text at offset 192 shows that the assignment copies the metadata array well past its
    // beginning.
    std::strcpy(b.metadata + 192, "title");
    PelorusFrameBuffer moved;
    moved = std::move(b);
    // A move copies and leaves the source as it was: the buffer owns nothing.
    EXPECT_EQ(moved.data, &payload);
    EXPECT_EQ(b.data, &payload);
    EXPECT_EQ(moved.index, 3);
    EXPECT_STREQ(moved.metadata + 192, "title");
}

TEST(PelorusFrameBufferTest, StreamDescriptionDefaults)
{
    CBVideoDataStruct_ v;
    EXPECT_EQ(v.dataType, ENUM_INTERFACE_DATA_VIDEO_UNKNOWN);
    // Here -1.0 is the unset time, while the frame buffer above starts its timestamp and
    // movieDuration at 0.0.
    EXPECT_EQ(v.timestamp, -1.0);
    EXPECT_EQ(v.movieDuration, -1.0);
    EXPECT_TRUE(v.isMirror);
    EXPECT_FALSE(v.isKeyFrame);
    EXPECT_EQ(v.rotation | v.memType | v.width | v.height | v.cropWidth | v.cropHeight | v.stride | v.size
                  | v.reserved,
              0);
    // The two data-type enumerations share one numbering.
    EXPECT_EQ(ENUM_INTERFACE_DATA_AAC, ENUM_INTERFACE_DATA_VIDEO_UNKNOWN + 1);
    EXPECT_EQ(ENUM_INTERFACE_NOTIFY_ERROR_DRM_CONTENT, 13);
}

TEST(PelorusApiTest, OperationsWithoutServerFail)
{
    PelorusApi api;
    EXPECT_EQ(api.ChangeSeverName("Room"), -1);
    EXPECT_EQ(api.SetYouTubeBandWidth(3), -1);
    EXPECT_EQ(api.SetMirroringQuality(ENUM_INTERFACE_MIRROR_QUALITY_LOW), -1);
    EXPECT_EQ(api.SetDisconnectThreshold(30), -1);
    EXPECT_EQ(api.SetPassword("1234", "aa:bb"), -1);
    EXPECT_EQ(api.SetPassword(nullptr, "aa:bb"), -1);
    EXPECT_EQ(api.SetPasswordType(ENUM_INTERFACE_PASSWORD_PIN), -1);
    EXPECT_EQ(api.RemoveClient("aa:bb"), -1);
    EXPECT_EQ(api.SetVolumeLevel("aa:bb", 1.0f), -1);
    EXPECT_EQ(api.StopBroadcast(), -1);
    EXPECT_EQ(api.ResumeBroadcast(), -1);
    // There is no result to compare: the calls pass by returning, both times with no server to
    // close.
    api.CloseServer();
    api.CloseServer();
}

TEST(PelorusApiTest, SharedTlsContextLivesWithTheApiObjects)
{
    EXPECT_EQ(PelorusSharedTlsContext(), nullptr);
    {
        PelorusApi first;
        SSL_CTX* shared = PelorusSharedTlsContext();
        ASSERT_NE(shared, nullptr);
        {
            PelorusApi second;
            // The second object must reuse the context, and its destruction must not release it
            // while the first object lives.
            EXPECT_EQ(PelorusSharedTlsContext(), shared);
        }
        EXPECT_EQ(PelorusSharedTlsContext(), shared);
    }
    EXPECT_EQ(PelorusSharedTlsContext(), nullptr);
}

TEST(PelorusApiTest, InitWithoutAHostFailsWithItsLogLine)
{
    PelorusApi api;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(api.Init(nullptr, "Room", 1, 0), -1);
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(log.rfind("(PelorusApi:", 0), 0u) << log;
    EXPECT_NE(log.find("): orvanti::pelorus::sdk::PelorusApi::Init: Starting Server Failed\n"), std::string::npos)
        << log;
}
