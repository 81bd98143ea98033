/*
 * Turns one sender's library callbacks into decoded pictures, sound and progress signals. Encoded
 * video goes from CBReceiveVideo to the decoder of its kind, comes back on that decoder's thread
 * in onDecodedVideoFrame and leaves as videoFrameReady, at once for mirroring and when due on the
 * clock for playback. Audio buffers go to the library's own decoder, which works with m_sink.
 * These threads meet in atomics and a few mutexes: m_paused holds back both streams, m_deInitGuard
 * turns video buffers away during a teardown, and m_stopped ends the waits and the signals for
 * good.
 */
#include "casting/airplay/custompelorusconnectioninterface.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace orvanti::pelorus::sdk;

namespace airplay {

namespace {

const char* dataTypeName(int type)
{
    // Indexed by the enum's numeric value, so the order must match the library's enum. There are
    // 17 names for 0 to 16; type 17 or -1 gives "Unknown".
    static const char* const names[] = {
        "ENUM_INTERFACE_DATA_H264", "ENUM_INTERFACE_DATA_H264_CONFIG_DATA", "ENUM_INTERFACE_DATA_JPEG",
        "ENUM_INTERFACE_DATA_AUDIO_JPEG", "ENUM_INTERFACE_DATA_RAW_YUV420", "ENUM_INTERFACE_DATA_RAW_NV12",
        "ENUM_INTERFACE_DATA_RAW_RGBA", "ENUM_INTERFACE_DATA_RAW_TEXT", "ENUM_INTERFACE_DATA_RAW_DX11_NV12",
        "ENUM_INTERFACE_DATA_RAW_DX11_RGBA", "ENUM_INTERFACE_DATA_VIDEO_UNKNOWN", "ENUM_INTERFACE_DATA_AAC",
        "ENUM_INTERFACE_DATA_AAC_CONFIG_DATA", "ENUM_INTERFACE_DATA_ALAC", "ENUM_INTERFACE_DATA_ALAC_CONFIG_DATA",
        "ENUM_INTERFACE_DATA_PCM_DATA", "ENUM_INTERFACE_DATA_AUDIO_UNKNOWN"};
    return type >= 0 && type <= 16 ? names[type] : "Unknown";
}

const char* notifyName(int type)
{
    static const char* const names[] = {
        "ENUM_INTERFACE_NOTIFY_MIRROR", "ENUM_INTERFACE_NOTIFY_PLAYER_LOADING",
        "ENUM_INTERFACE_NOTIFY_PLAYER_PLAYING", "ENUM_INTERFACE_NOTIFY_PLAYER_PAUSED",
        "ENUM_INTERFACE_NOTIFY_PLAYER_STOP_STARTS", "ENUM_INTERFACE_NOTIFY_PLAYER_STOP_ENDS",
        "ENUM_INTERFACE_NOTIFY_PLAYER_SEEK_STARTS", "ENUM_INTERFACE_NOTIFY_PLAYER_SEEK_ENDS",
        "ENUM_INTERFACE_NOTIFY_AUDIO_THREAD_CLOSING_STARTS", "ENUM_INTERFACE_NOTIFY_AUDIO_THREAD_CLOSING_END",
        "ENUM_INTERFACE_NOTIFY_VIDEO_THREAD_CLOSING_STARTS", "ENUM_INTERFACE_NOTIFY_VIDEO_THREAD_CLOSING_END",
        "ENUM_INTERFACE_NOTIFY_INTERNAL_ERROR", "ENUM_INTERFACE_NOTIFY_ERROR_DRM_CONTENT"};
    return type >= 0 && type <= 13 ? names[type] : "Unknown";
}

// A range test that relies on the four AAC and ALAC values being consecutive in the enum. PCM lies
// outside it and is refused.
bool isLibraryAudioType(int type)
{
    return type >= ENUM_INTERFACE_DATA_AAC && type <= ENUM_INTERFACE_DATA_ALAC_CONFIG_DATA;
}

constexpr int kPausePollMs = 15;
constexpr int kPresentPollMs = 10;
// A picture paused on is shown for half a second more unless the surface renders.
constexpr double kPauseLead = 0.5;

} // namespace

#define CONNECTION_LOG qDebug() << Q_FUNC_INFO << "client id" << m_deviceId << "client name" << m_name

CustomPelorusConnectionInterface::CustomPelorusConnectionInterface(CustomPelorusInterface* owner,
                                                                   const QString& deviceId, const QString& ip,
                                                                   const QString& name, const QString& model,
                                                                   PlaybackClock& clock)
    : m_owner(owner)
    , m_name(name)
    , m_ip(ip)
    , m_deviceId(deviceId)
    , m_model(model)
    , m_clock(clock)
    , m_sink(clock)
{
    // Direct, so reportMediaStarted runs on whichever thread emits the signal; it therefore
    // touches nothing but atomics before emitting.
    connect(&m_sink, &CustomDecoderImp::firstSoundDecoded, this, &CustomPelorusConnectionInterface::reportMediaStarted,
            Qt::DirectConnection);
}

// First sound, first picture and the PLAYING notification can all lead here, from different
// threads. The exchange lets one of them emit; the flag is armed again by STOP_ENDS.
void CustomPelorusConnectionInterface::reportMediaStarted()
{
    if (!m_stopped && !m_mediaStarted.exchange(true))
        Q_EMIT m_carrier.mediaProgress(MediaStarted);
}

CustomPelorusConnectionInterface::~CustomPelorusConnectionInterface()
{
    CONNECTION_LOG;
    // Must come before the buffers are freed, so that the decoders and their threads are gone
    // first. Running it a second time finds empty decoder slots and does nothing more to them.
    stop();
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    for (auto& list : m_videoBuffers) {
        for (PelorusFrameBuffer* b : list) {
            std::free(b->data);
            delete b;
        }
        list.clear();
    }
}

void CustomPelorusConnectionInterface::stop()
{
    // Set before the decoders are taken away: it releases threads held in waitWhilePaused, and it
    // keeps a CBInitVideo still in progress from installing a decoder after this loop has passed
    // its slot.
    m_stopped = true;
    m_paused = false;
    m_audio.close();
    for (int kind : {Mirror, Playback})
        destroyDecoder(kind);
}

void CustomPelorusConnectionInterface::destroyDecoder(int kind)
{
    std::unique_ptr<mediaflux::QTMediafluxVideoDecoder> decoder;
    {
        // The lock covers just the move out of the slot. Joining the decoder's thread under it
        // would block CBReceiveVideo for the other kind as well.
        std::lock_guard<std::mutex> lock(m_videoMutex);
        decoder = std::move(m_decoders[kind]);
    }
    if (!decoder)
        return;
    // Deleting it joins its thread, which may wait in onDecodedVideoFrame
    // while paused: that wait ends while a decoder is being destroyed.
    ++m_destroyingDecoders;
    // Cut off first, so no further picture enters onDecodedVideoFrame while the decoder shuts
    // down. A count rather than a flag, because both kinds may be torn down at the same time on
    // different threads.
    decoder->disconnect(this);
    decoder.reset();
    --m_destroyingDecoders;
}

// Forgets the time base of the previous stream. The next decoded picture sets a new clock offset,
// and the next playback frame is compared with timestamp 0.
void CustomPelorusConnectionInterface::resetClock()
{
    m_lastPlaybackTimestampUs = 0;
    m_lastPresentedTime = 0.0;
    m_sink.clockStarted = false;
    m_sink.audioStarted = false;
}

void CustomPelorusConnectionInterface::CBInitVideo(bool isMirror, PelorusInterfaceVideoDataType_ type, int width,
                                                   int height)
{
    CONNECTION_LOG << "isMirror:" << isMirror << "PelorusInterfaceVideoDataType: " << dataTypeName(type)
                   << "width: " << width << "height: " << height;
    const int kind = kindOf(isMirror);
    if (m_deInitGuard[kind] || m_stopped)
        return;
    resetClock();
    // Starts at -1, so the first init reports its type whichever it is; later ones report only a
    // change between mirroring and playback.
    if (m_connectionType != int(isMirror)) {
        m_connectionType = int(isMirror);
        Q_EMIT m_carrier.connectionTypeChanged(isMirror);
    }
    const auto codec = type == ENUM_INTERFACE_DATA_H264 ? mediaflux::VIDEO_CODEC_H264 : mediaflux::VIDEO_CODEC_OTHER;
    // The old decoder of this kind goes before the new one is built, so a failed start below
    // leaves the slot empty instead of keeping a decoder set up for the earlier stream.
    destroyDecoder(kind);

    auto decoder = std::make_unique<mediaflux::QTMediafluxVideoDecoder>();
    // Direct, so the slot runs on the decoder's thread, and its waits for pause and due time hold
    // that thread back.
    connect(decoder.get(), &mediaflux::QTMediafluxVideoDecoder::decodedVideoFrame, this,
            &CustomPelorusConnectionInterface::onDecodedVideoFrame, Qt::DirectConnection);
    mediaflux::QVConditionalSync sync;
    const bool started = decoder->init(width, height, codec, nullptr, &sync, m_hardwareDecoding);
    if (!started || (sync.isValid() && !sync.wait(kDecoderInitWaitMs))) {
        // Without a decoder this kind's buffers go back undecoded.
        qWarning() << Q_FUNC_INFO << "client id" << m_deviceId << "video decoder did not start; isMirror:"
                   << isMirror;
        return;
    }
    // stop() sets m_stopped before it takes this mutex. Either the flag is seen here and the
    // decoder is dropped, or the decoder is in its slot before stop() empties it.
    std::lock_guard<std::mutex> lock(m_videoMutex);
    if (!m_stopped)
        m_decoders[kind] = std::move(decoder);
}

void CustomPelorusConnectionInterface::CBDeInitVideo(bool isMirror, PelorusInterfaceVideoDataType_ type)
{
    CONNECTION_LOG << "isMirror:" << isMirror << "type received:" << dataTypeName(type);
    const int kind = kindOf(isMirror);
    // A second de-init of the same kind returns while the first is running. Until the guard is
    // cleared, CBInitVideo does nothing for this kind and CBReceiveVideo returns its buffers with
    // -1.
    if (m_deInitGuard[kind].exchange(true))
        return;
    resetClock();
    freeKind(kind);
    destroyDecoder(kind);
    m_deInitGuard[kind] = false;
}

int CustomPelorusConnectionInterface::CBAllocateVideo(const CBVideoDataStruct_ d, int count,
                                                      std::vector<PelorusFrameBuffer*>& buffers)
{
    CONNECTION_LOG << "video format: " << dataTypeName(d.dataType) << "size: " << d.size
                   << "rotation: " << d.rotation << "mem type: " << d.memType << "width: " << d.width
                   << "height: " << d.height << "crop width: " << d.cropWidth << "crop height: " << d.cropHeight
                   << "stride: " << d.stride << "timestamp: " << d.timestamp << "mirror Data: " << d.isMirror
                   << "is key frame: " << d.isKeyFrame << "movie duration: " << d.movieDuration;
    // A count of zero or less is returned as it came, and a size of zero or less gives 0; in both
    // cases the caller's list stays untouched.
    if (count <= 0 || d.size <= 0)
        return count <= 0 ? count : 0;
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    for (int i = 0; i < count; ++i) {
        auto* b = new PelorusFrameBuffer;
        b->index = i;
        b->data = std::malloc(static_cast<size_t>(d.size));
        b->size = d.size;
        b->dataType = d.dataType;
        b->isMirror = d.isMirror;
        buffers.push_back(b);
        // The same pointer goes to the caller and into this kind's list. The list lets
        // kindOfBuffer find the owning player and lets a de-init or the destructor free what is
        // left.
        m_videoBuffers[kindOf(d.isMirror)].push_back(b);
    }
    return count;
}

// Looks the pointer up in both lists and falls back on the flag if neither holds it. A buffer
// flagged as mirroring but found in the Playback list is routed to playback; the disagreement is
// logged once per connection.
int CustomPelorusConnectionInterface::kindOfBuffer(const PelorusFrameBuffer* buffer)
{
    int kind = kindOf(buffer->isMirror);
    {
        std::lock_guard<std::mutex> lock(m_bufferMutex);
        for (int k : {Mirror, Playback})
            if (std::find(m_videoBuffers[k].begin(), m_videoBuffers[k].end(), buffer) != m_videoBuffers[k].end())
                kind = k;
    }
    // The player that asked for the buffer decides; the flag only tells when it says otherwise.
    if (kind != kindOf(buffer->isMirror) && !m_flagDisagreementLogged.exchange(true))
        qWarning() << Q_FUNC_INFO << "client id" << m_deviceId << "a buffer's isMirror" << buffer->isMirror
                   << "disagrees with the player that owns it; routed to" << (kind == Mirror ? "mirroring" : "playback");
    return kind;
}

void CustomPelorusConnectionInterface::freeKind(int kind)
{
    std::vector<PelorusFrameBuffer*> list;
    {
        std::lock_guard<std::mutex> lock(m_bufferMutex);
        // Swapping empties the shared list in one step, so the freeing can run without the mutex
        // and no other path finds these pointers there.
        list.swap(m_videoBuffers[kind]);
    }
    for (PelorusFrameBuffer* b : list) {
        std::free(b->data);
        delete b;
    }
}

// Takes the pointer off the lists before freeing it, otherwise freeKind or the destructor would
// free it again. A buffer on neither list is simply freed.
void CustomPelorusConnectionInterface::freeBuffer(PelorusFrameBuffer* buffer)
{
    {
        std::lock_guard<std::mutex> lock(m_bufferMutex);
        for (auto& list : m_videoBuffers)
            list.erase(std::remove(list.begin(), list.end(), buffer), list.end());
    }
    std::free(buffer->data);
    delete buffer;
}

void CustomPelorusConnectionInterface::CBFreeVideo(std::vector<PelorusFrameBuffer*>& buffers)
{
    while (!buffers.empty()) {
        PelorusFrameBuffer* b = buffers.back();
        // Popped before it is freed, so the caller's vector holds no pointer to freed memory and
        // ends up empty. Null entries are skipped.
        buffers.pop_back();
        if (b)
            freeBuffer(b);
    }
}

// Audio buffers are freed like video ones, so their data must come from malloc and the struct from
// new. They are not on the video lists, and the removal there finds nothing.
void CustomPelorusConnectionInterface::CBFreeAudio(std::vector<PelorusFrameBuffer*>& buffers)
{
    CBFreeVideo(buffers);
}

// A buffer with an owner goes back to it; one without has nobody to take it and is freed. Either
// way the caller must not touch the buffer afterwards.
void CustomPelorusConnectionInterface::giveBack(PelorusFrameBuffer* buffer)
{
    if (buffer->owner)
        buffer->owner->VideoFrameComplete(buffer);
    else
        freeBuffer(buffer);
}

// Polls every 15 ms. Besides a resume, stop() and a decoder being destroyed end the wait; without
// the latter, joining a decoder thread held here would hang.
void CustomPelorusConnectionInterface::waitWhilePaused()
{
    while (m_paused && !m_stopped && m_destroyingDecoders == 0)
        m_clock.sleepMs(kPausePollMs);
}

// Returns 0 for a buffer that was accepted, even if its type is ignored or no decoder exists, and
// -1 for a null, failed or turned-away one. Each path past the null check gives the buffer back
// once.
int CustomPelorusConnectionInterface::CBReceiveVideo(PelorusFrameBuffer* buffer, bool error)
{
    if (!buffer) {
        qWarning() << Q_FUNC_INFO << "frame is null!!!";
        return -1;
    }
    const int kind = kindOfBuffer(buffer);
    if (m_deInitGuard[kind]) {
        giveBack(buffer);
        return -1;
    }
    if (error) {
        qWarning() << "Error on receiving buffer";
        giveBack(buffer);
        return -1;
    }
    waitWhilePaused();
    const int type = buffer->dataType;
    if (type != ENUM_INTERFACE_DATA_H264 && type != ENUM_INTERFACE_DATA_H264_CONFIG_DATA) {
        // Photos and cover art: nothing here shows them.
        giveBack(buffer);
        return 0;
    }
    if (type == ENUM_INTERFACE_DATA_H264_CONFIG_DATA) {
        buffer->width = 640;
        buffer->height = 480;
    }
    // Seconds become whole microseconds, so 2.5 becomes 2500000. A negative size is raised to 0,
    // since the cast to size_t would make it enormous.
    auto frame = std::make_shared<mediaflux::EncodedVideoFrame>(
        static_cast<const uint8_t*>(buffer->data), static_cast<size_t>(std::max(buffer->size, 0)),
        static_cast<int64_t>(buffer->timestamp * 1000000.0), buffer->width, buffer->height, true);
    frame->dataType = type;
    frame->isCodecConfig = type == ENUM_INTERFACE_DATA_H264_CONFIG_DATA;
    giveBack(buffer);

    if (kind == Playback) {
        // The exchange stores this timestamp for the next frame while fetching the previous one.
        // The sleep comes after the buffer was returned and before the mutex is taken, so it holds
        // up neither.
        const int64_t last = m_lastPlaybackTimestampUs.exchange(frame->timestamp);
        const int delay = pacing::delayBeforeDecodeMs(frame->timestamp, last);
        if (delay > 0)
            m_clock.sleepMs(delay);
    }
    // Held during decode(), so destroyDecoder cannot take the decoder out and delete it in the
    // middle of the call.
    std::lock_guard<std::mutex> lock(m_videoMutex);
    if (m_decoders[kind])
        m_decoders[kind]->decode(frame);
    return 0;
}

void CustomPelorusConnectionInterface::onDecodedVideoFrame(std::shared_ptr<mediaflux::VideoDataFrame> frame)
{
    if (!frame)
        return;
    waitWhilePaused();
    const double pts = static_cast<double>(frame->timestamp) / 1000000.0;
    if (!m_firstPictureSeen.exchange(true)) {
        CONNECTION_LOG << "first picture decoded at" << pts << "isMirror:" << (m_connectionType != 0);
        reportMediaStarted();
    }
    if (!m_sink.clockStarted) {
        // The offset ties media time to the clock. With the clock at 50.0 and a first picture at
        // 2.0 it is 48.0, which makes a picture at 2.04 due at 50.04.
        m_sink.setClockOffset(m_clock.now() - pts);
        m_sink.clockStarted = true;
    }
    m_lastPresentedTime = pts;
    // Not only mirroring: the initial -1 also passes here, so pictures are held back for playback
    // alone.
    if (m_connectionType != 0) {
        emitFrame(frame);
        return;
    }
    for (;;) {
        // Worked out anew on each pass, because a resume may move the offset while a picture
        // waits. With offset 48.0, pts 2.04 and the clock at 50.02, ahead is 0.02, a sleep of 20
        // ms if AfterSleep is chosen.
        const double ahead = m_sink.clockOffset() + pts - m_clock.now();
        switch (pacing::presentStep(ahead)) {
        case pacing::Present::NowReanchor:
            // This picture goes out now, and the next one sets a fresh offset from its own
            // timestamp.
            m_sink.clockStarted = false;
            emitFrame(frame);
            return;
        case pacing::Present::Now:
            emitFrame(frame);
            return;
        case pacing::Present::AfterSleep:
            m_clock.sleepMs(static_cast<int>(std::lround(ahead * 1000.0)));
            emitFrame(frame);
            return;
        case pacing::Present::Poll:
            m_clock.sleepMs(kPresentPollMs);
            // A switch to mirroring or a stop ends the wait early; after a stop emitFrame drops
            // the picture.
            if (m_connectionType != 0 || m_stopped) {
                emitFrame(frame);
                return;
            }
            break;
        }
    }
}

void CustomPelorusConnectionInterface::emitFrame(const std::shared_ptr<mediaflux::VideoDataFrame>& frame)
{
    if (!m_stopped)
        Q_EMIT videoFrameReady(frame);
}

void CustomPelorusConnectionInterface::CBInitAudio(bool isMirror, PelorusInterfaceAudioDataType_ type,
                                                   int sample_freq, int channels, int bps, int frame_size)
{
    CONNECTION_LOG << "isMirror:" << isMirror << "type received:" << dataTypeName(type)
                   << "sample_freq: " << sample_freq << "channels: " << channels << "bps: " << bps
                   << "frame_size: " << frame_size;
    if (!isLibraryAudioType(type) || m_stopped)
        return;
    // The previous decoder is closed before the new one is given m_sink.
    m_audio.close();
    auto decoder = std::make_shared<PelorusAudioDecoder>();
    if (decoder->Init(&m_sink, type) < 0)
        qWarning() << Q_FUNC_INFO << "client id" << m_deviceId << "audio decoder refused"
                   << dataTypeName(type);
    m_audio.install(std::move(decoder), m_stopped);
}

void CustomPelorusConnectionInterface::CBDeInitAudio(bool isMirror, PelorusInterfaceAudioDataType_ type)
{
    CONNECTION_LOG << "isMirror:" << isMirror << "type received:" << dataTypeName(type);
    m_audio.close();
}

int CustomPelorusConnectionInterface::CBAllocateAudio(const CBAudioDataStruct_ d, int count,
                                                      std::vector<PelorusFrameBuffer*>& buffers)
{
    CONNECTION_LOG << "Num buffers:" << count << "Audio data type received:" << dataTypeName(d.dataType)
                   << "Audio data size:" << d.size << "Audio data channels:" << d.channels
                   << "Audio data timestamp:" << d.timestamp << "Audio data sampleFreq:" << d.sampleFreq
                   << "Audio data mirror:" << d.isMirror << "Audio data movie duration:" << d.movieDuration;
    if (!isLibraryAudioType(d.dataType))
        return 0;
    // A shared pointer of its own keeps the decoder alive through AllocateMemory even if another
    // thread closes the slot meanwhile.
    std::shared_ptr<PelorusAudioDecoder> decoder = m_audio.current();
    if (!decoder) {
        qWarning() << "ALAC decoder not initialized!!!";
        return -1;
    }
    return decoder->AllocateMemory(d, count, buffers);
}

int CustomPelorusConnectionInterface::CBReceiveAudio(PelorusFrameBuffer* buffer, bool error)
{
    if (!buffer) {
        qWarning() << Q_FUNC_INFO << "frame is null!!!";
        return -1;
    }
    if (error) {
        qWarning() << Q_FUNC_INFO << "an error ocurred";
        casting::giveBackAudio(buffer);
        return -1;
    }
    // Holds the calling library thread during a pause, so sound stops along with the pictures.
    waitWhilePaused();
    return m_audio.receive(buffer, casting::giveBackAudio<PelorusFrameBuffer>);
}

void CustomPelorusConnectionInterface::CBSetVolumeLevel(float volume)
{
    CONNECTION_LOG << "volume:" << volume;
}

void CustomPelorusConnectionInterface::CBGetVolumeLevel(float* volume)
{
    CONNECTION_LOG << "volume:" << (volume ? *volume : 0.0f);
}

void CustomPelorusConnectionInterface::CBNotify(PelorusIntefaceNotifyType_ type)
{
    CONNECTION_LOG << notifyName(type);
    switch (type) {
    case ENUM_INTERFACE_NOTIFY_PLAYER_LOADING:
        if (!m_stopped)
            Q_EMIT m_carrier.mediaProgress(PlayerLoading);
        break;
    case ENUM_INTERFACE_NOTIFY_PLAYER_PLAYING:
        reportMediaStarted();
        if (m_paused) {
            // Moves the due times by the length of the pause. Paused at 100.0, m_pauseStart is
            // 100.5; resumed at 103.0, the offset grows by 2.5. This precedes clearing m_paused,
            // so a waiting picture wakes to the new offset.
            m_sink.addToClockOffset(m_clock.now() - m_pauseStart.load());
            m_paused = false;
        }
        break;
    case ENUM_INTERFACE_NOTIFY_PLAYER_PAUSED:
        // Stored before m_paused is set, so a resume that sees the pause also reads its start.
        m_pauseStart = m_clock.now() + (m_surfaceRendering ? 0.0 : kPauseLead);
        m_paused = true;
        break;
    case ENUM_INTERFACE_NOTIFY_PLAYER_STOP_STARTS:
    case ENUM_INTERFACE_NOTIFY_PLAYER_SEEK_STARTS:
        // Releases the waiting threads without moving the clock offset.
        m_paused = false;
        break;
    case ENUM_INTERFACE_NOTIFY_PLAYER_SEEK_ENDS:
        break;
    case ENUM_INTERFACE_NOTIFY_PLAYER_STOP_ENDS:
        // PlayerStopped is reported only if a start was. Clearing both flags lets the next media
        // report its start again.
        if (m_mediaStarted.exchange(false) && !m_stopped)
            Q_EMIT m_carrier.mediaProgress(PlayerStopped);
        m_firstPictureSeen = false;
        break;
    default:
        qWarning() << Q_FUNC_INFO << "Notification not handled:" << int(type);
        break;
    }
}

void CustomPelorusConnectionInterface::CBPasswordRequested()
{
    CONNECTION_LOG;
}

double CustomPelorusConnectionInterface::CBGetCurrentPlaybackTime()
{
    // In seconds, taken from the latest decoded picture before its wait for display; 0 after a
    // video init or de-init.
    return m_lastPresentedTime;
}

void CustomPelorusConnectionInterface::setSurfaceItem(QObject* item)
{
    {
        std::lock_guard<std::mutex> lock(m_surfaceMutex);
        m_surfaceItem = item;
    }
    m_surfaceSync.signal();
}

void CustomPelorusConnectionInterface::setMuted(bool muted)
{
    m_muted = muted;
    m_sink.setMuted(muted);
}

void CustomPelorusConnectionInterface::releaseConnection()
{
    CONNECTION_LOG;
}

} // namespace airplay
