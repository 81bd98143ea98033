// The audio renderer where no sound server can be reached: Init fails with
// the renderer's message and every buffer goes straight back to its owner.
#include <gtest/gtest.h>

#include <cstdlib>

#include "libs/mediaframework/audiorenderer.h"
#include "recordingowner.h"

using namespace MF_NAMESPACE;

namespace {

using FrameBuffer = MF_NAME(FrameBuffer);

} // namespace

TEST(AudioRendererNoServerTest, InitFailsAndBuffersComeBackAtOnce)
{
    // The folder in this socket path does not exist, so connecting fails even where a server runs.
    // It has to be set before Init; the last argument replaces a value already in the environment.
    ASSERT_EQ(setenv("PULSE_SERVER", "unix:/nonexistent/lumaro-no-server", 1), 0);
    MF_NAME(AudioRenderer) renderer;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(renderer.Init("default", 44100, 2, 16, 4224), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Unable to open WAVE_MAPPER device.\n");

    audiotest::RecordingOwner owner;
    CBAudioDataStruct_ d{};
    d.size = 4224;
    d.sampleFreq = 44100;
    d.channels = 2;
    d.dataType = ENUM_INTERFACE_DATA_PCM_DATA;
    std::vector<FrameBuffer*> buffers;
    // Allocation must work although Init has failed: the owner can then still be tested for
    // hand-back.
    ASSERT_EQ(renderer.AllocateMemory(d, 16, buffers), 16);
    for (FrameBuffer* b : buffers) {
        EXPECT_EQ(b->size, 4224);
        EXPECT_EQ(b->width, 44100);
        EXPECT_EQ(b->height, 2);
        // RenderFrame hands a refused buffer to its owner, so the owner is set first.
        b->owner = &owner;
        EXPECT_EQ(renderer.RenderFrame(b), -1);
    }
    // Together these two rule out a lost buffer and one returned twice.
    EXPECT_EQ(owner.Distinct(), 16u);
    EXPECT_TRUE(owner.EachOnce());

    float volume = 0;
    EXPECT_EQ(MF_NAME(AudioRenderer)::GetVolume(&volume), -1);
    EXPECT_EQ(MF_NAME(AudioRenderer)::SetVolume(10.0f), -1);
}
