/*
 * Feeds a source's encoded video to its own decoder and opens the audio path when the library
 * announces sound. The library sets up video, asks for buffers, fills them and hands them in one
 * by one; each is turned into a frame, given back, and the frame decoded. m_videoMutex guards the
 * decoder and m_bufferMutex the buffer list, and no method here locks one while holding the other.
 * Once stop() has set m_stopped, later callbacks neither start the decoder nor feed it.
 */
#include "casting/miracast/customtolvaneconnectioninterface.h"

#include "casting/miracast/customtolvaneinterface.h"

#include <QDebug>

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

using namespace orvanti::tolvane::sdk;

namespace miracast {

CustomTolvaneConnectionInterface::CustomTolvaneConnectionInterface(CustomTolvaneInterface* owner,
                                                                   const std::string& deviceId,
                                                                   const std::string& ip, const std::wstring& name)
    : ConnectionCore(deviceId, ip, name)
    , m_owner(owner)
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
    // Set before the lock is taken, so a callback waiting for the mutex finds it set. The
    // decoder's signals are cut before it is destroyed, so no picture gets out during teardown.
    // The destructor calls this again.
    m_stopped = true;
    m_audio.close();
    std::lock_guard<std::mutex> lock(m_videoMutex);
    m_decoder.disconnect();
    m_decoder.destroy();
}

void CustomTolvaneConnectionInterface::freeVideoBuffers()
{
    std::vector<TolvaneFrameBuffer*> list;
    {
        std::lock_guard<std::mutex> lock(m_bufferMutex);
        // Emptying the list under the lock leaves each buffer to one caller, and the freeing
        // happens unlocked.
        list.swap(m_videoBuffers);
    }
    casting::freeHostBuffers(list);
}

void CustomTolvaneConnectionInterface::CBInitVideo(bool isMirror, TolvaneInterfaceVideoDataType_ type, int width,
                                                   int height)
{
    logInitVideo(isMirror, "TolvaneInterfaceVideoDataType: ", int(type), width, height);
    if (m_stopped)
        return;
    // Set before the signal, so a slot that asks streamAnnounced() gets true.
    m_announced = true;
    Q_EMIT m_carrier.videoInitReceived();
    const auto codec = type == ENUM_INTERFACE_DATA_H264 ? mediaflux::VIDEO_CODEC_H264 : mediaflux::VIDEO_CODEC_OTHER;
    {
        std::lock_guard<std::mutex> lock(m_videoMutex);
        // Checked again because stop() may have run since the first check; without this a decoder
        // could start after teardown.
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
    logDeInitVideo(isMirror, int(type));
    freeVideoBuffers();
    std::lock_guard<std::mutex> lock(m_videoMutex);
    m_decoder.destroy();
}

int CustomTolvaneConnectionInterface::CBAllocateVideo(const CBVideoDataStruct_ d, int count,
                                                      std::vector<TolvaneFrameBuffer*>& buffers)
{
    logAllocateVideo(d);
    freeVideoBuffers();
    // A zero or negative count is returned unchanged. A positive count with no size gives 0, so 4
    // buffers of size 0 yield none.
    if (count <= 0 || d.size <= 0)
        return count <= 0 ? count : 0;
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    for (int i = 0; i < count; ++i) {
        auto* b = casting::newHostBuffer<TolvaneFrameBuffer>(i, d.size, d.dataType);
        buffers.push_back(b);
        // The same pointer goes into both lists: the library works with its own, this one frees
        // what the library hasn't returned.
        m_videoBuffers.push_back(b);
    }
    return count;
}

// A timestamp of 1.5 becomes 1500000, and a negative data size counts as 0.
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
    // All fields are read before this call, since the buffer may be refilled once it is complete.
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
    logInitAudio(isMirror, int(type), sample_freq, channels, bps, frame_size);
    if (m_stopped)
        return;
    m_announced = true;
    Q_EMIT m_carrier.audioInitReceived();
    openAudio(type, Q_FUNC_INFO);
}

void CustomTolvaneConnectionInterface::CBFreeVideo(std::vector<TolvaneFrameBuffer*>& buffers)
{
    {
        std::lock_guard<std::mutex> lock(m_bufferMutex);
        // Taken off the list before being freed, or freeVideoBuffers would free the same buffer
        // again.
        for (TolvaneFrameBuffer* b : buffers)
            m_videoBuffers.erase(std::remove(m_videoBuffers.begin(), m_videoBuffers.end(), b), m_videoBuffers.end());
    }
    casting::freeHostBuffers(buffers);
}

std::string CustomTolvaneConnectionInterface::drawPin()
{
    // Rejection keeps the draw uniform: 9000 values from the largest multiple below 2^32.
    constexpr uint32_t kValues = 9000;
    constexpr uint32_t kLimit = UINT32_MAX - UINT32_MAX % kValues;
    for (;;) {
        uint32_t value = 0;
        const ssize_t got = ::getrandom(&value, sizeof value, 0);
        // Only a full four-byte read is used; a short or interrupted one is drawn again.
        if (got != static_cast<ssize_t>(sizeof value)) {
            if (got < 0 && errno != EINTR)
                qWarning() << Q_FUNC_INFO << "the system's random source failed, errno" << errno;
            continue;
        }
        // The limit is 4294962000, so each remainder has 477218 chances; the top 5296 values are
        // redrawn. A value of 12345 leaves 3345 and gives 4345.
        if (value < kLimit)
            return std::to_string(1000 + value % kValues);
    }
}

std::string CustomTolvaneConnectionInterface::CBPasswordRequested()
{
    CASTING_CONNECTION_LOG("CBPasswordRequested");
    const std::string pin = drawPin();
    // The signal goes out before the PIN is returned. Without an owner or after stop() the library
    // still gets a PIN, but nobody is told.
    if (m_owner && !m_stopped)
        Q_EMIT m_owner->clientPasswordGenerated(QString::fromUtf8(m_deviceId.c_str()),
                                                QString::fromStdWString(m_name), QString::fromStdString(pin));
    return pin;
}

void CustomTolvaneConnectionInterface::setMuted(bool muted)
{
    m_muted = muted;
    m_sink.setMuted(muted);
}

} // namespace miracast
