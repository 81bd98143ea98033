#include "casting/miracast/customtolvaneconnectioninterface.h"

#include "casting/common/hostbuffers.h"
#include "casting/miracast/customtolvaneinterface.h"

#include <QDebug>

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

using namespace orvanti::tolvane::sdk;

namespace miracast {

#define CONNECTION_LOG(callback) qDebug() << "Connection::" callback

CustomTolvaneConnectionInterface::CustomTolvaneConnectionInterface(CustomTolvaneInterface* owner,
                                                                   const std::string& deviceId,
                                                                   const std::string& ip, const std::wstring& name)
    : m_owner(owner)
    , m_deviceId(deviceId)
    , m_ip(ip)
    , m_name(name)
{
}

CustomTolvaneConnectionInterface::~CustomTolvaneConnectionInterface()
{
    qDebug() << Q_FUNC_INFO;
    stop();
    freeVideoBuffers();
}

void CustomTolvaneConnectionInterface::stop()
{
    m_stopped = true;
    closeAudioDecoder();
    std::lock_guard<std::mutex> lock(m_videoMutex);
    m_decoder.disconnect();
    m_decoder.destroy();
}

void CustomTolvaneConnectionInterface::closeAudioDecoder()
{
    std::shared_ptr<TolvaneAudioDecoder> audio;
    {
        std::lock_guard<std::mutex> lock(m_audioMutex);
        audio = std::move(m_audioDecoder);
    }
    // Wakes a Decode waiting for room; the last user deletes it.
    if (audio)
        audio->Close();
}

void CustomTolvaneConnectionInterface::freeVideoBuffers()
{
    std::vector<TolvaneFrameBuffer*> list;
    {
        std::lock_guard<std::mutex> lock(m_bufferMutex);
        list.swap(m_videoBuffers);
    }
    casting::freeHostBuffers(list);
}

void CustomTolvaneConnectionInterface::CBInitVideo(bool isMirror, TolvaneInterfaceVideoDataType_ type, int width,
                                                   int height)
{
    CONNECTION_LOG("CBInitVideo") << "isMirror:" << isMirror << "TolvaneInterfaceVideoDataType: " << int(type)
                                  << "width: " << width << "height: " << height;
    if (m_stopped)
        return;
    m_announced = true;
    Q_EMIT m_carrier.videoInitReceived();
    const auto codec = type == ENUM_INTERFACE_DATA_H264 ? mediaflux::VIDEO_CODEC_H264 : mediaflux::VIDEO_CODEC_OTHER;
    {
        std::lock_guard<std::mutex> lock(m_videoMutex);
        if (m_stopped)
            return;
        m_decoder.destroy();
        // No item: pictures go to the client's video source, which draws them.
        if (!m_decoder.init(width, height, codec, nullptr, nullptr, false))
            qWarning() << Q_FUNC_INFO << "video decoder did not start";
    }
    Q_EMIT m_carrier.videoInitDone(&m_decoder);
}

void CustomTolvaneConnectionInterface::CBDeInitVideo(bool isMirror, TolvaneInterfaceVideoDataType_ type)
{
    CONNECTION_LOG("CBDeInitVideo") << "isMirror:" << isMirror << "type received:" << int(type);
    freeVideoBuffers();
    std::lock_guard<std::mutex> lock(m_videoMutex);
    m_decoder.destroy();
}

int CustomTolvaneConnectionInterface::CBAllocateVideo(const CBVideoDataStruct_ d, int count,
                                                      std::vector<TolvaneFrameBuffer*>& buffers)
{
    CONNECTION_LOG("CBAllocateVideo") << "video format: " << d.dataType << "size: " << d.size
                                      << "rotation: " << d.rotation << "mem type: " << d.memType
                                      << "width: " << d.width << "height: " << d.height
                                      << "crop width: " << d.cropWidth << "crop height: " << d.cropHeight
                                      << "stride: " << d.stride << "timestamp: " << d.timestamp
                                      << "mirror Data: " << d.isMirror << "is key frame: " << d.isKeyFrame;
    freeVideoBuffers();
    if (count <= 0 || d.size <= 0)
        return count <= 0 ? count : 0;
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    for (int i = 0; i < count; ++i) {
        auto* b = casting::newHostBuffer<TolvaneFrameBuffer>(i, d.size, d.dataType);
        buffers.push_back(b);
        m_videoBuffers.push_back(b);
    }
    return count;
}

int CustomTolvaneConnectionInterface::CBReceiveVideo(TolvaneFrameBuffer* buffer, bool)
{
    if (!buffer)
        return -1;
    // Access-unit times are seconds; the decoder counts microseconds.
    auto frame = std::make_shared<mediaflux::EncodedVideoFrame>(
        static_cast<const uint8_t*>(buffer->data), static_cast<size_t>(std::max(buffer->dataSize, 0)),
        static_cast<int64_t>(buffer->timestamp * 1000000.0), buffer->sampleRateOrWidth, buffer->channelsOrHeight,
        true);
    frame->dataType = buffer->dataType;
    frame->isCodecConfig = buffer->dataType == ENUM_INTERFACE_DATA_H264_CONFIG_DATA;
    if (buffer->owner)
        buffer->owner->VideoFrameComplete(buffer);
    std::lock_guard<std::mutex> lock(m_videoMutex);
    if (!m_stopped)
        (void)m_decoder.decode(frame);
    return 0;
}

void CustomTolvaneConnectionInterface::CBInitAudio(bool isMirror, TolvaneInterfaceAudioDataType_ type,
                                                   int sample_freq, int channels, int bps, int frame_size)
{
    CONNECTION_LOG("CBInitAudio") << "isMirror:" << isMirror << "AudioDataType: " << int(type)
                                  << "sample_freq: " << sample_freq << "channels: " << channels << "bps: " << bps
                                  << "frame_size: " << frame_size;
    if (m_stopped)
        return;
    m_announced = true;
    Q_EMIT m_carrier.audioInitReceived();
    closeAudioDecoder();
    auto decoder = std::make_shared<TolvaneAudioDecoder>();
    if (decoder->Init(&m_sink, type) < 0)
        qWarning() << Q_FUNC_INFO << "audio decoder refused type" << int(type);
    std::lock_guard<std::mutex> lock(m_audioMutex);
    if (!m_stopped)
        m_audioDecoder = std::move(decoder);
}

void CustomTolvaneConnectionInterface::CBDeInitAudio(bool isMirror, TolvaneInterfaceAudioDataType_ type)
{
    CONNECTION_LOG("CBDeInitAudio") << "isMirror:" << isMirror << "type received:" << int(type);
    closeAudioDecoder();
}

int CustomTolvaneConnectionInterface::CBAllocateAudio(const CBAudioDataStruct_ d, int count,
                                                      std::vector<TolvaneFrameBuffer*>& buffers)
{
    CONNECTION_LOG("CBAllocateAudio") << "Num buffers:" << count << "Audio data type received:" << d.dataType
                                      << "Audio data size:" << d.size << "Audio data channels:" << d.channels
                                      << "Audio data timestamp:" << d.timestamp
                                      << "Audio data sampleFreq:" << d.sampleFreq << "Audio data mirror:" << d.isMirror;
    std::shared_ptr<TolvaneAudioDecoder> decoder;
    {
        std::lock_guard<std::mutex> lock(m_audioMutex);
        decoder = m_audioDecoder;
    }
    return decoder ? decoder->AllocateMemory(d, count, buffers) : 0;
}

int CustomTolvaneConnectionInterface::CBReceiveAudio(TolvaneFrameBuffer* buffer, bool)
{
    if (!buffer)
        return -1;
    std::shared_ptr<TolvaneAudioDecoder> decoder;
    {
        std::lock_guard<std::mutex> lock(m_audioMutex);
        decoder = m_audioDecoder;
    }
    const int result = decoder ? decoder->Decode(buffer) : -1;
    // A refused buffer stays with the caller of Decode: this object.
    if (result < 0 && buffer->owner)
        buffer->owner->AudioFrameComplete(buffer);
    return decoder ? result : 0;
}

void CustomTolvaneConnectionInterface::CBFreeVideo(std::vector<TolvaneFrameBuffer*>& buffers)
{
    {
        std::lock_guard<std::mutex> lock(m_bufferMutex);
        for (TolvaneFrameBuffer* b : buffers)
            m_videoBuffers.erase(std::remove(m_videoBuffers.begin(), m_videoBuffers.end(), b), m_videoBuffers.end());
    }
    casting::freeHostBuffers(buffers);
}

void CustomTolvaneConnectionInterface::CBFreeAudio(std::vector<TolvaneFrameBuffer*>& buffers)
{
    casting::freeHostBuffers(buffers);
}

void CustomTolvaneConnectionInterface::CBSetVolumeLevel(float volume)
{
    CONNECTION_LOG("CBSetVolumeLevel") << "volume:" << volume;
}

void CustomTolvaneConnectionInterface::CBGetVolumeLevel(float* volume)
{
    CONNECTION_LOG("CBGetVolumeLevel");
    if (volume)
        *volume = 1.0f;
}

void CustomTolvaneConnectionInterface::CBNotify(TolvaneIntefaceNotifyType_ type)
{
    CONNECTION_LOG("CBNotify") << int(type);
}

std::string CustomTolvaneConnectionInterface::drawPin()
{
    // Rejection keeps the draw uniform: 9000 values from the largest multiple below 2^32.
    constexpr uint32_t kValues = 9000;
    constexpr uint32_t kLimit = UINT32_MAX - UINT32_MAX % kValues;
    for (;;) {
        uint32_t value = 0;
        const ssize_t got = ::getrandom(&value, sizeof value, 0);
        if (got != static_cast<ssize_t>(sizeof value)) {
            if (got < 0 && errno != EINTR)
                qWarning() << Q_FUNC_INFO << "the system's random source failed, errno" << errno;
            continue;
        }
        if (value < kLimit)
            return std::to_string(1000 + value % kValues);
    }
}

std::string CustomTolvaneConnectionInterface::CBPasswordRequested()
{
    CONNECTION_LOG("CBPasswordRequested");
    const std::string pin = drawPin();
    if (m_owner && !m_stopped)
        Q_EMIT m_owner->clientPasswordGenerated(QString::fromUtf8(m_deviceId.c_str()),
                                                QString::fromStdWString(m_name), QString::fromStdString(pin));
    return pin;
}

double CustomTolvaneConnectionInterface::CBGetCurrentPlaybackTime()
{
    CONNECTION_LOG("CBGetCurrentPlaybackTime");
    return 0.0;
}

void CustomTolvaneConnectionInterface::setMuted(bool muted)
{
    m_muted = muted;
    m_sink.setMuted(muted);
}

void CustomTolvaneConnectionInterface::releaseConnection()
{
    qDebug() << Q_FUNC_INFO << "client id" << QString::fromStdString(m_deviceId) << "client name"
             << QString::fromStdWString(m_name);
}

} // namespace miracast
