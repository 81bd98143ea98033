// The connection side the adapters share, over a receiver library's own types.
#pragma once

#include "casting/common/hostbuffers.h"

#include <QDebug>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace casting {

// A sender as the relays name it.
struct Sender {
    QString id;
    QString name;
    QString ip;
};

inline Sender senderOf(const std::string& deviceId, const std::wstring& name, const std::string& ip)
{
    return {QString::fromUtf8(deviceId.c_str()), QString::fromWCharArray(name.c_str()), QString::fromUtf8(ip.c_str())};
}

#define CASTING_CONNECTION_LOG(callback) qDebug() << "Connection::" callback

// One of a connection's library decoders. Users copy the pointer and call it
// outside the lock; Close wakes a Decode that waits for room, so a stop never
// waits on the library's stream.
template <class Decoder>
class DecoderSlot {
public:
    // The one there is closed; a new one decodes `type` into `sink` unless the
    // connection stopped meanwhile.
    template <class Sink, class Type>
    void open(Sink* sink, Type type, const std::atomic<bool>& stopped, const char* who, const char* kind)
    {
        close();
        if (stopped)
            return;
        auto decoder = std::make_shared<Decoder>();
        if (decoder->Init(sink, type) < 0)
            qWarning() << who << kind << "decoder refused type" << int(type);
        install(std::move(decoder), stopped);
    }
    void install(std::shared_ptr<Decoder> decoder, const std::atomic<bool>& stopped)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!stopped)
            m_decoder = std::move(decoder);
    }
    // The last user deletes it.
    void close()
    {
        std::shared_ptr<Decoder> decoder;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            decoder = std::move(m_decoder);
        }
        if (decoder)
            decoder->Close();
    }
    std::shared_ptr<Decoder> current()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_decoder;
    }
    // Without a decoder nothing is made, and none is counted.
    template <class Description, class Buffer>
    int allocate(const Description& d, int count, std::vector<Buffer*>& buffers)
    {
        auto decoder = current();
        return decoder ? decoder->AllocateMemory(d, count, buffers) : 0;
    }
    // A buffer no decoder takes goes back through `giveBack`; so does one it
    // refuses, which stays with the caller of Decode: this connection.
    template <class Buffer, class GiveBack>
    int receive(Buffer* buffer, GiveBack giveBack)
    {
        auto decoder = current();
        if (!decoder) {
            giveBack(buffer);
            return 0;
        }
        const int result = decoder->Decode(buffer);
        if (result < 0)
            giveBack(buffer);
        return result;
    }

private:
    std::mutex m_mutex;
    std::shared_ptr<Decoder> m_decoder;
};

// Compressed buffers belong to the library's decoder; only their owner takes them.
template <class Buffer>
void giveBackAudio(Buffer* buffer)
{
    if (buffer->owner)
        buffer->owner->AudioFrameComplete(buffer);
}
template <class Buffer>
void giveBackVideo(Buffer* buffer)
{
    if (buffer->owner)
        buffer->owner->VideoFrameComplete(buffer);
}

// What the Google Cast and Miracast connections share over their library's
// connection interface: the sender's identity, the audio decoder whose PCM
// plays through the decoder sink, and the callbacks that only log. `Traits`
// names the library's types: Interface, FrameBuffer, AudioDecoder,
// AudioDataType, NotifyType, VideoDescription, AudioDescription.
template <class Traits, class Sink>
class ConnectionCore : public Traits::Interface {
public:
    using FrameBuffer = typename Traits::FrameBuffer;

    ConnectionCore(const std::string& deviceId, const std::string& ip, const std::wstring& name)
        : m_deviceId(deviceId)
        , m_ip(ip)
        , m_name(name)
    {
    }

    void CBDeInitAudio(bool isMirror, typename Traits::AudioDataType type) override
    {
        CASTING_CONNECTION_LOG("CBDeInitAudio") << "isMirror:" << isMirror << "type received:" << int(type);
        m_audio.close();
    }
    int CBAllocateAudio(const typename Traits::AudioDescription d, int count,
                        std::vector<FrameBuffer*>& buffers) override
    {
        CASTING_CONNECTION_LOG("CBAllocateAudio")
            << "Num buffers:" << count << "Audio data type received:" << d.dataType << "Audio data size:" << d.size
            << "Audio data channels:" << d.channels << "Audio data timestamp:" << d.timestamp
            << "Audio data sampleFreq:" << d.sampleFreq << "Audio data mirror:" << d.isMirror;
        return m_audio.allocate(d, count, buffers);
    }
    int CBReceiveAudio(FrameBuffer* buffer, bool) override
    {
        if (!buffer)
            return -1;
        return m_audio.receive(buffer, giveBackAudio<FrameBuffer>);
    }
    void CBFreeAudio(std::vector<FrameBuffer*>& buffers) override { freeHostBuffers(buffers); }
    void CBSetVolumeLevel(float volume) override { CASTING_CONNECTION_LOG("CBSetVolumeLevel") << "volume:" << volume; }
    void CBGetVolumeLevel(float* volume) override
    {
        CASTING_CONNECTION_LOG("CBGetVolumeLevel");
        if (volume)
            *volume = 1.0f;
    }
    void CBNotify(typename Traits::NotifyType type) override { CASTING_CONNECTION_LOG("CBNotify") << int(type); }
    double CBGetCurrentPlaybackTime() override
    {
        CASTING_CONNECTION_LOG("CBGetCurrentPlaybackTime");
        return 0.0;
    }

    void releaseConnection()
    {
        qDebug() << Q_FUNC_INFO << "client id" << QString::fromStdString(m_deviceId) << "client name"
                 << QString::fromStdWString(m_name);
    }
    QString surfaceId() const { return QString(); }
    Sender identity() const { return senderOf(m_deviceId, m_name, m_ip); }
    const std::string& deviceId() const { return m_deviceId; }
    const std::wstring& name() const { return m_name; }
    const std::string& ip() const { return m_ip; }
    bool surfaceRendering() const { return m_surfaceRendering; }

protected:
    static void logInitVideo(bool isMirror, const char* typeLabel, int type, int width, int height)
    {
        CASTING_CONNECTION_LOG("CBInitVideo") << "isMirror:" << isMirror << typeLabel << type << "width: " << width
                                              << "height: " << height;
    }
    static void logInitAudio(bool isMirror, int type, int sampleFreq, int channels, int bps, int frameSize)
    {
        CASTING_CONNECTION_LOG("CBInitAudio") << "isMirror:" << isMirror << "AudioDataType: " << type
                                              << "sample_freq: " << sampleFreq << "channels: " << channels
                                              << "bps: " << bps << "frame_size: " << frameSize;
    }
    static void logDeInitVideo(bool isMirror, int type)
    {
        CASTING_CONNECTION_LOG("CBDeInitVideo") << "isMirror:" << isMirror << "type received:" << type;
    }
    static void logAllocateVideo(const typename Traits::VideoDescription& d)
    {
        CASTING_CONNECTION_LOG("CBAllocateVideo")
            << "video format: " << d.dataType << "size: " << d.size << "rotation: " << d.rotation
            << "mem type: " << d.memType << "width: " << d.width << "height: " << d.height
            << "crop width: " << d.cropWidth << "crop height: " << d.cropHeight << "stride: " << d.stride
            << "timestamp: " << d.timestamp << "mirror Data: " << d.isMirror << "is key frame: " << d.isKeyFrame;
    }
    void openAudio(typename Traits::AudioDataType type, const char* who)
    {
        m_audio.open(&m_sink, type, m_stopped, who, "audio");
    }

    const std::string m_deviceId;
    const std::string m_ip;
    const std::wstring m_name;
    std::atomic<bool> m_stopped{false};
    // Declared before the decoders, which call it until they are gone.
    Sink m_sink;
    DecoderSlot<typename Traits::AudioDecoder> m_audio;
    const bool m_surfaceRendering = false;
};

} // namespace casting
