#include "casting/googlecast/customrembrelconnectioninterface.h"

#include "casting/common/hostbuffers.h"

#include <QDebug>

#include <cstdlib>

using namespace orvanti::rembrel::sdk;

namespace googlecast {

#define CONNECTION_LOG(callback) qDebug() << "Connection::" callback

CustomRembrelConnectionInterface::CustomRembrelConnectionInterface(CustomRembrelInterface* owner,
                                                                   const std::string& deviceId,
                                                                   const std::string& ip, const std::wstring& name)
    : m_owner(owner)
    , m_deviceId(deviceId)
    , m_ip(ip)
    , m_name(name)
{
}

CustomRembrelConnectionInterface::~CustomRembrelConnectionInterface()
{
    qDebug() << Q_FUNC_INFO;
    stop();
}

void CustomRembrelConnectionInterface::stop()
{
    m_stopped = true;
    m_sink.stop();
    closeAudioDecoder();
    closeVideoDecoder();
}

void CustomRembrelConnectionInterface::closeVideoDecoder()
{
    std::shared_ptr<RembrelVideoDecoder> video;
    {
        std::lock_guard<std::mutex> lock(m_decoderMutex);
        video = std::move(m_videoDecoder);
    }
    // Wakes a Decode waiting for room; the last user deletes it.
    if (video)
        video->Close();
}

void CustomRembrelConnectionInterface::closeAudioDecoder()
{
    std::shared_ptr<RembrelAudioDecoder> audio;
    {
        std::lock_guard<std::mutex> lock(m_decoderMutex);
        audio = std::move(m_audioDecoder);
    }
    if (audio)
        audio->Close();
}

void CustomRembrelConnectionInterface::CBInitVideo(bool isMirror, RembrelInterfaceVideoDataType_ type, int width,
                                                   int height)
{
    CONNECTION_LOG("CBInitVideo") << "isMirror:" << isMirror << "RembrelInterfaceVideoDataType: " << int(type)
                                  << "width: " << width << "height: " << height;
    closeVideoDecoder();
    if (m_stopped)
        return;
    auto decoder = std::make_shared<RembrelVideoDecoder>();
    if (decoder->Init(&m_sink, type) < 0)
        qWarning() << Q_FUNC_INFO << "video decoder refused type" << int(type);
    std::lock_guard<std::mutex> lock(m_decoderMutex);
    if (!m_stopped)
        m_videoDecoder = std::move(decoder);
}

void CustomRembrelConnectionInterface::CBInitAudio(bool isMirror, RembrelInterfaceAudioDataType_ type,
                                                   int sample_freq, int channels, int bps, int frame_size)
{
    CONNECTION_LOG("CBInitAudio") << "isMirror:" << isMirror << "AudioDataType: " << int(type)
                                  << "sample_freq: " << sample_freq << "channels: " << channels << "bps: " << bps
                                  << "frame_size: " << frame_size;
    closeAudioDecoder();
    if (m_stopped)
        return;
    auto decoder = std::make_shared<RembrelAudioDecoder>();
    if (decoder->Init(&m_sink, type) < 0)
        qWarning() << Q_FUNC_INFO << "audio decoder refused type" << int(type);
    std::lock_guard<std::mutex> lock(m_decoderMutex);
    if (!m_stopped)
        m_audioDecoder = std::move(decoder);
}

void CustomRembrelConnectionInterface::CBDeInitVideo(bool isMirror, RembrelInterfaceVideoDataType_ type)
{
    CONNECTION_LOG("CBDeInitVideo") << "isMirror:" << isMirror << "type received:" << int(type);
    closeVideoDecoder();
}

void CustomRembrelConnectionInterface::CBDeInitAudio(bool isMirror, RembrelInterfaceAudioDataType_ type)
{
    CONNECTION_LOG("CBDeInitAudio") << "isMirror:" << isMirror << "type received:" << int(type);
    closeAudioDecoder();
}

int CustomRembrelConnectionInterface::CBAllocateVideo(const CBVideoDataStruct_ d, int count,
                                                      std::vector<RembrelFrameBuffer*>& buffers)
{
    CONNECTION_LOG("CBAllocateVideo") << "video format: " << d.dataType << "size: " << d.size
                                      << "rotation: " << d.rotation << "mem type: " << d.memType
                                      << "width: " << d.width << "height: " << d.height
                                      << "crop width: " << d.cropWidth << "crop height: " << d.cropHeight
                                      << "stride: " << d.stride << "timestamp: " << d.timestamp
                                      << "mirror Data: " << d.isMirror << "is key frame: " << d.isKeyFrame;
    std::shared_ptr<RembrelVideoDecoder> decoder;
    {
        std::lock_guard<std::mutex> lock(m_decoderMutex);
        decoder = m_videoDecoder;
    }
    // Without a decoder nothing is made, and none is counted.
    return decoder ? decoder->AllocateMemory(d, count, buffers) : 0;
}

int CustomRembrelConnectionInterface::CBAllocateAudio(const CBAudioDataStruct_ d, int count,
                                                      std::vector<RembrelFrameBuffer*>& buffers)
{
    CONNECTION_LOG("CBAllocateAudio") << "Num buffers:" << count << "Audio data type received:" << d.dataType
                                      << "Audio data size:" << d.size << "Audio data channels:" << d.channels
                                      << "Audio data timestamp:" << d.timestamp
                                      << "Audio data sampleFreq:" << d.sampleFreq << "Audio data mirror:" << d.isMirror;
    std::shared_ptr<RembrelAudioDecoder> decoder;
    {
        std::lock_guard<std::mutex> lock(m_decoderMutex);
        decoder = m_audioDecoder;
    }
    return decoder ? decoder->AllocateMemory(d, count, buffers) : 0;
}

void CustomRembrelConnectionInterface::giveBackVideo(RembrelFrameBuffer* buffer)
{
    if (buffer->owner)
        buffer->owner->VideoFrameComplete(buffer);
}

void CustomRembrelConnectionInterface::giveBackAudio(RembrelFrameBuffer* buffer)
{
    if (buffer->owner)
        buffer->owner->AudioFrameComplete(buffer);
}

int CustomRembrelConnectionInterface::CBReceiveVideo(RembrelFrameBuffer* buffer, bool)
{
    if (!buffer)
        return -1;
    std::shared_ptr<RembrelVideoDecoder> decoder;
    {
        std::lock_guard<std::mutex> lock(m_decoderMutex);
        decoder = m_videoDecoder;
    }
    if (!decoder) {
        giveBackVideo(buffer);
        return 0;
    }
    // A refused buffer stays with the caller of Decode: this object.
    const int result = decoder->Decode(buffer);
    if (result < 0)
        giveBackVideo(buffer);
    return result;
}

int CustomRembrelConnectionInterface::CBReceiveAudio(RembrelFrameBuffer* buffer, bool)
{
    if (!buffer)
        return -1;
    std::shared_ptr<RembrelAudioDecoder> decoder;
    {
        std::lock_guard<std::mutex> lock(m_decoderMutex);
        decoder = m_audioDecoder;
    }
    if (!decoder) {
        giveBackAudio(buffer);
        return 0;
    }
    const int result = decoder->Decode(buffer);
    if (result < 0)
        giveBackAudio(buffer);
    return result;
}

void CustomRembrelConnectionInterface::CBFreeVideo(std::vector<RembrelFrameBuffer*>& buffers)
{
    casting::freeHostBuffers(buffers);
}

void CustomRembrelConnectionInterface::CBFreeAudio(std::vector<RembrelFrameBuffer*>& buffers)
{
    CBFreeVideo(buffers);
}

void CustomRembrelConnectionInterface::CBSetVolumeLevel(float volume)
{
    CONNECTION_LOG("CBSetVolumeLevel") << "volume:" << volume;
}

void CustomRembrelConnectionInterface::CBGetVolumeLevel(float* volume)
{
    CONNECTION_LOG("CBGetVolumeLevel");
    if (volume)
        *volume = 1.0f;
}

void CustomRembrelConnectionInterface::CBNotify(RembrelIntefaceNotifyType_ type)
{
    CONNECTION_LOG("CBNotify") << int(type);
}

void CustomRembrelConnectionInterface::CBPasswordRequested()
{
    CONNECTION_LOG("CBPasswordRequested");
}

double CustomRembrelConnectionInterface::CBGetCurrentPlaybackTime()
{
    CONNECTION_LOG("CBGetCurrentPlaybackTime");
    return 0.0;
}

void CustomRembrelConnectionInterface::setSurfaceItem(QObject* item)
{
    std::lock_guard<std::mutex> lock(m_surfaceMutex);
    m_surfaceItem = item;
}

void CustomRembrelConnectionInterface::setMuted(bool muted)
{
    m_sink.setMuted(muted);
}

void CustomRembrelConnectionInterface::releaseConnection()
{
    qDebug() << Q_FUNC_INFO << "client id" << QString::fromStdString(m_deviceId) << "client name"
             << QString::fromStdWString(m_name);
}

} // namespace googlecast
