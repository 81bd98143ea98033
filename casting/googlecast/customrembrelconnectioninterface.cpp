/*
 * Stands between the library and one sender's decoders: init callbacks open a decoder with m_sink
 * as its output, encoded buffers go in through the receive callbacks, and de-init closes it.
 * Decoded data does not pass through here but goes from the decoder to the sink. stop() ends both
 * streams.
 */
#include "casting/googlecast/customrembrelconnectioninterface.h"

#include <QDebug>

using namespace orvanti::rembrel::sdk;

namespace googlecast {

CustomRembrelConnectionInterface::CustomRembrelConnectionInterface(CustomRembrelInterface* owner,
                                                                   const std::string& deviceId,
                                                                   const std::string& ip, const std::wstring& name)
    : ConnectionCore(deviceId, ip, name)
    , m_owner(owner)
{
}

CustomRembrelConnectionInterface::~CustomRembrelConnectionInterface()
{
    // Covers a connection released without a stop() before; the decoder slots and the sink are
    // still alive in this body.
    qDebug() << Q_FUNC_INFO;
    stop();
}

void CustomRembrelConnectionInterface::stop()
{
    // Both flags are set before the decoders close, so a picture that reaches the sink during the
    // close is no longer emitted.
    m_stopped = true;
    m_sink.stop();
    m_audio.close();
    m_video.close();
}

void CustomRembrelConnectionInterface::CBInitVideo(bool isMirror, RembrelInterfaceVideoDataType_ type, int width,
                                                   int height)
{
    logInitVideo(isMirror, "RembrelInterfaceVideoDataType: ", int(type), width, height);
    m_video.open(&m_sink, type, m_stopped, Q_FUNC_INFO, "video");
}

void CustomRembrelConnectionInterface::CBInitAudio(bool isMirror, RembrelInterfaceAudioDataType_ type,
                                                   int sample_freq, int channels, int bps, int frame_size)
{
    logInitAudio(isMirror, int(type), sample_freq, channels, bps, frame_size);
    openAudio(type, Q_FUNC_INFO);
}

void CustomRembrelConnectionInterface::CBDeInitVideo(bool isMirror, RembrelInterfaceVideoDataType_ type)
{
    logDeInitVideo(isMirror, int(type));
    m_video.close();
}

int CustomRembrelConnectionInterface::CBAllocateVideo(const CBVideoDataStruct_ d, int count,
                                                      std::vector<RembrelFrameBuffer*>& buffers)
{
    logAllocateVideo(d);
    return m_video.allocate(d, count, buffers);
}

int CustomRembrelConnectionInterface::CBReceiveVideo(RembrelFrameBuffer* buffer, bool)
{
    if (!buffer)
        return -1;
    // The slot's result goes back to the library unchanged.
    return m_video.receive(buffer, casting::giveBackVideo<RembrelFrameBuffer>);
}

void CustomRembrelConnectionInterface::CBFreeVideo(std::vector<RembrelFrameBuffer*>& buffers)
{
    // Fits only buffers whose record came from new and whose data came from malloc; the vector is
    // empty afterwards.
    casting::freeHostBuffers(buffers);
}

void CustomRembrelConnectionInterface::CBPasswordRequested()
{
    CASTING_CONNECTION_LOG("CBPasswordRequested");
}

void CustomRembrelConnectionInterface::setSurfaceItem(QObject* item)
{
    // Only the pointer is stored, without taking ownership of the item.
    std::lock_guard<std::mutex> lock(m_surfaceMutex);
    m_surfaceItem = item;
}

void CustomRembrelConnectionInterface::setMuted(bool muted)
{
    // Muting does not stop the audio decoder: the sink zeroes the samples and still plays the
    // buffers, so they keep circulating.
    m_sink.setMuted(muted);
}

} // namespace googlecast
