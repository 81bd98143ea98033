// The video renderer of the Miracast library's build under Xvfb: every surface
// type gets plain NV12 pictures, and each picture shown comes back once.
#include <gtest/gtest.h>

#include <cstring>

#include "libs/mediaframework/videorenderer.h"
#include "libs/platform/frametypes.h"
#include "tests/libs/miracast/recordinghost.h"

using namespace orvanti::tolvane::sdk;

// Allocates pictures from the renderer for several memory types, fills them, renders them and
// waits until their owner has them all back, once for each rendering format. The owner is declared
// before the renderer, so it is still there for late returns.
TEST(TolvaneVideoRendererTest, EverySurfaceTypeGivesPlainPicturesAndEachComesBackOnce)
{
    for (VideoRenderingFormat format : {VIDEO_RENDERING_FORMAT_DIRECT3D9, VIDEO_RENDERING_FORMAT_DIRECT3D11}) {
        lumaro_test::CountingProducer owner;
        TolvaneVideoRenderer renderer;
        ASSERT_EQ(renderer.Init(nullptr, nullptr, 320, 180, format), 0);
        std::vector<TolvaneFrameBuffer*> pictures;
        for (int memType : {0, 2, 3, 9}) {
            // The description asks for a DX11 type, yet the buffers must come back as plain NV12
            // in memory type 0.
            CBVideoDataStruct_ d = PlainPictureDescription(ENUM_INTERFACE_DATA_RAW_DX11_NV12, 64, 36);
            d.memType = memType;
            std::vector<TolvaneFrameBuffer*> got;
            ASSERT_EQ(renderer.AllocateMemory(d, 4, got), 4);
            for (TolvaneFrameBuffer* b : got) {
                EXPECT_EQ(b->dataType, ENUM_INTERFACE_DATA_RAW_NV12) << memType;
                EXPECT_EQ(b->memoryType, 0) << memType;
                // An assertion, because the fill below writes dataSize bytes; the size may exceed
                // the layout's.
                ASSERT_GE(b->dataSize, Nv12LayoutFor(64, 36).bytes);
                std::memset(b->data, 128, static_cast<size_t>(b->dataSize));
                b->owner = &owner;
                pictures.push_back(b);
            }
        }
        for (TolvaneFrameBuffer* b : pictures)
            ASSERT_EQ(renderer.RenderFrame(b), 0);
        // Four memory types with 4 buffers each make 16 pictures, and all must be back before
        // FreeMemory takes them.
        ASSERT_TRUE(owner.WaitForTotal(static_cast<int>(pictures.size())));
        EXPECT_TRUE(owner.EachOnce());
        renderer.FreeMemory(pictures);
    }
}
