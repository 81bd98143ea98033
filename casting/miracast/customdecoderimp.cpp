#include "casting/miracast/customdecoderimp.h"

#include "casting/common/hostbuffers.h"

#include <QDebug>

using namespace orvanti::tolvane::sdk;

namespace miracast {

CustomDecoderImp::~CustomDecoderImp()
{
    m_audio.deinit();
}

void CustomDecoderImp::CBInitAudio(bool, TolvaneInterfaceAudioDataType_, int sample_freq, int channels, int bps,
                                   int frame_size)
{
    m_audio.init(sample_freq, channels, bps, frame_size);
}

void CustomDecoderImp::CBDeInitAudio(bool, TolvaneInterfaceAudioDataType_)
{
    m_audio.deinit();
}

int CustomDecoderImp::CBAllocateAudio(const CBAudioDataStruct_ description, int count,
                                      std::vector<TolvaneFrameBuffer*>& buffers)
{
    return m_audio.allocate(description, count, buffers);
}

int CustomDecoderImp::CBReceiveVideo(TolvaneFrameBuffer* buffer, bool)
{
    VideoFrameComplete(buffer);
    return 0;
}

int CustomDecoderImp::CBReceiveAudio(TolvaneFrameBuffer* buffer, bool)
{
    m_audio.play(buffer, this);
    return 0;
}

void CustomDecoderImp::CBFreeVideo(std::vector<TolvaneFrameBuffer*>& buffers)
{
    casting::freeHostBuffers(buffers);
}

void CustomDecoderImp::CBFreeAudio(std::vector<TolvaneFrameBuffer*>& buffers)
{
    qDebug() << Q_FUNC_INFO;
    casting::freeHostBuffers(buffers);
}

void CustomDecoderImp::VideoFrameComplete(TolvaneFrameBuffer* buffer)
{
    if (buffer && buffer->owner && buffer->owner != this)
        buffer->owner->VideoFrameComplete(buffer);
}

void CustomDecoderImp::AudioFrameComplete(TolvaneFrameBuffer* buffer)
{
    m_audio.complete(buffer);
}

} // namespace miracast
