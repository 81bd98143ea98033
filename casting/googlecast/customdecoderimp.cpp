/*
 * Supplies the video decoder with plain memory to decode into and turns each filled buffer into a
 * picture of its own. CBAllocateVideo makes the surfaces and remembers their size, CBReceiveVideo
 * checks a buffer against that size, copies it, returns it and emits the copy. The surface list
 * and the size are shared under m_surfaceMutex. Surfaces are freed by CBFreeVideo, or by
 * freeSurfaces on de-init, on a new allocation and on destruction.
 */
#include "casting/googlecast/customdecoderimp.h"

#include "casting/common/hostbuffers.h"

#include <QDebug>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace orvanti::rembrel::sdk;

namespace googlecast {

CustomDecoderImp::CustomDecoderImp() = default;

CustomDecoderImp::~CustomDecoderImp()
{
    m_stopped = true;
    freeSurfaces();
}

void CustomDecoderImp::freeSurfaces()
{
    // The list is swapped out under the lock and freed outside it, so the mutex is held only
    // briefly. A second call finds an empty list and does nothing.
    std::vector<RembrelFrameBuffer*> surfaces;
    {
        std::lock_guard<std::mutex> lock(m_surfaceMutex);
        surfaces.swap(m_surfaces);
    }
    casting::freeHostBuffers(surfaces);
}

void CustomDecoderImp::CBInitVideo(bool, RembrelInterfaceVideoDataType_, int, int)
{
    // Plain memory needs no device: the pictures' buffers come with CBAllocateVideo.
}

void CustomDecoderImp::CBDeInitVideo(bool, RembrelInterfaceVideoDataType_)
{
    freeSurfaces();
}

int CustomDecoderImp::CBAllocateVideo(const CBVideoDataStruct_ description, int count,
                                      std::vector<RembrelFrameBuffer*>& buffers)
{
    // The previous set goes first, because m_surfaceBytes holds one size for the whole list.
    // Pointers from an earlier allocation are dead from here on.
    freeSurfaces();
    if (count <= 0 || description.size <= 0)
        return 0;
    std::lock_guard<std::mutex> lock(m_surfaceMutex);
    m_surfaceBytes = description.size;
    for (int i = 0; i < count; ++i) {
        auto* b = casting::newHostBuffer<RembrelFrameBuffer>(i, description.size, description.dataType);
        b->sampleRateOrWidth = description.width;
        b->channelsOrHeight = description.height;
        b->pitch = description.stride;
        b->memoryType = description.memType;
        buffers.push_back(b);
        // The library and this sink now hold the same pointers; CBFreeVideo takes its buffers off
        // this list for that reason.
        m_surfaces.push_back(b);
    }
    return count;
}

std::shared_ptr<mediaflux::VideoDataFrame> CustomDecoderImp::copyPicture(const RembrelFrameBuffer& buffer,
                                                                          int capacity)
{
    const int width = buffer.sampleRateOrWidth;
    const int height = buffer.channelsOrHeight;
    const int pitch = buffer.pitch;
    // A pitch below the width would make rows overlap, so such a description is refused before any
    // size is worked out.
    if (!buffer.data || width <= 0 || height <= 0 || pitch < width)
        return nullptr;
    // Chroma has half the rows, rounded up for odd heights: 720 gives 360 and 721 gives 361.
    const int64_t chromaRows = (int64_t{height} + 1) / 2;
    const int64_t luma = int64_t{pitch} * height;
    const bool yv12 = buffer.dataType == ENUM_INTERFACE_DATA_RAW_DX9_YV12;
    // Worked out in 64 bits so that large dimensions do not overflow. For 1280x720 with pitch
    // 1280, luma takes 921600 bytes and chroma 460800 in either layout, 1382400 in all.
    const int64_t needed = yv12 ? luma + 2 * int64_t{pitch / 2} * chromaRows : luma + int64_t{pitch} * chromaRows;
    if (needed > capacity)
        return nullptr;
    const auto* y = static_cast<const uint8_t*>(buffer.data);
    const int64_t timestampUs = static_cast<int64_t>(buffer.timestamp * 1000000.0);
    std::shared_ptr<mediaflux::VideoDataFrame> frame;
    if (yv12) {
        // V lies before U in memory, while the frame constructor takes U before V.
        const uint8_t* v = y + luma;
        const uint8_t* u = v + int64_t{pitch / 2} * chromaRows;
        frame = std::make_shared<mediaflux::VideoDataFrame>(y, u, v, pitch, pitch / 2, pitch / 2, width, height,
                                                            mediaflux::COLOR_FORMAT_YV12, timestampUs, true);
        // Planar pictures come from the library's VP8 decoder: BT.601, limited
        // range. Its H.264 pictures (NV12) carry no colour description and
        // keep the unspecified rule.
        frame->colorMatrix = mediaflux::COLOR_MATRIX_BT601;
        frame->colorRange = mediaflux::COLOR_RANGE_LIMITED;
    } else {
        frame = std::make_shared<mediaflux::VideoDataFrame>(y, y + luma, nullptr, pitch, pitch, 0, width, height,
                                                            mediaflux::COLOR_FORMAT_NV12, timestampUs, true);
    }
    return frame->isValid() ? frame : nullptr;
}

int CustomDecoderImp::CBReceiveVideo(RembrelFrameBuffer* buffer, bool)
{
    if (!buffer)
        return -1;
    int capacity = 0;
    {
        std::lock_guard<std::mutex> lock(m_surfaceMutex);
        // A buffer that is not on the list keeps capacity 0, and copyPicture then refuses it,
        // since a valid picture needs at least some bytes.
        if (std::find(m_surfaces.begin(), m_surfaces.end(), buffer) != m_surfaces.end())
            capacity = m_surfaceBytes;
    }
    // The copy must be finished before the buffer goes back, as its owner may fill it again at
    // once.
    std::shared_ptr<mediaflux::VideoDataFrame> frame = copyPicture(*buffer, capacity);
    VideoFrameComplete(buffer);
    if (!frame) {
        qWarning() << Q_FUNC_INFO << "picture not shown: size" << buffer->sampleRateOrWidth << "x"
                   << buffer->channelsOrHeight << "pitch" << buffer->pitch;
        return -1;
    }
    // After stop() a picture is still copied and its buffer returned, so the decoder does not run
    // short of buffers; only the signal is left out.
    if (!m_stopped)
        Q_EMIT decodedVideoFrame(frame);
    return 0;
}

void CustomDecoderImp::CBFreeVideo(std::vector<RembrelFrameBuffer*>& buffers)
{
    {
        std::lock_guard<std::mutex> lock(m_surfaceMutex);
        // Taken off the list before they are freed, so that a later freeSurfaces does not free
        // them again.
        for (RembrelFrameBuffer* b : buffers)
            m_surfaces.erase(std::remove(m_surfaces.begin(), m_surfaces.end(), b), m_surfaces.end());
    }
    casting::freeHostBuffers(buffers);
}

} // namespace googlecast
