/*
 * Hands a received video buffer straight back as complete without reading it, and frees the host
 * buffers it is given.
 */
#include "casting/miracast/customdecoderimp.h"

#include "casting/common/hostbuffers.h"

using namespace orvanti::tolvane::sdk;

namespace miracast {

int CustomDecoderImp::CBReceiveVideo(TolvaneFrameBuffer* buffer, bool)
{
    VideoFrameComplete(buffer);
    return 0;
}

void CustomDecoderImp::CBFreeVideo(std::vector<TolvaneFrameBuffer*>& buffers)
{
    casting::freeHostBuffers(buffers);
}

} // namespace miracast
