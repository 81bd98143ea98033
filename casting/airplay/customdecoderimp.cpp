/*
 * Plays one sender's decoded sound and keeps the offset that its pictures are timed by. Each sound
 * buffer arrives from the decoder, has its owner swapped for this object, goes to the renderer,
 * and returns through AudioFrameComplete, which corrects the clock and passes the buffer on to the
 * decoder. Video buffers go straight back to their owner.
 */
#include "casting/airplay/customdecoderimp.h"

#include "casting/common/hostbuffers.h"

#include <QDebug>

#include <cstring>

using namespace orvanti::pelorus::sdk;

namespace airplay {

// Only a reference is kept, so the clock must outlive this object.
CustomDecoderImp::CustomDecoderImp(PlaybackClock& clock)
    : m_clock(clock)
{
}

CustomDecoderImp::~CustomDecoderImp() = default;

void CustomDecoderImp::CBInitAudio(bool, PelorusInterfaceAudioDataType_, int sample_freq, int channels, int bps,
                                   int frame_size)
{
    // Destroys the old renderer before the new one is built; the assignment alone would have both
    // alive for a moment.
    m_renderer.reset();
    m_renderer = std::make_unique<PelorusAudioRenderer>();
    if (m_renderer->Init("default", sample_freq, channels, bps, frame_size) < 0)
        qDebug() << "Unable to start Audio Renderer from SDK";
}

void CustomDecoderImp::CBDeInitAudio(bool, PelorusInterfaceAudioDataType_)
{
    m_renderer.reset();
}

int CustomDecoderImp::CBAllocateAudio(const CBAudioDataStruct_ description, int count,
                                      std::vector<PelorusFrameBuffer*>& buffers)
{
    return m_renderer ? m_renderer->AllocateMemory(description, count, buffers) : 0;
}

int CustomDecoderImp::CBReceiveVideo(PelorusFrameBuffer* buffer, bool)
{
    VideoFrameComplete(buffer);
    return 0;
}

int CustomDecoderImp::CBReceiveAudio(PelorusFrameBuffer* buffer, bool)
{
    if (!buffer)
        return 0;
    // exchange() lets only the first PCM buffer since audioStarted was last false through.
    if (buffer->dataType == ENUM_INTERFACE_DATA_PCM_DATA && !audioStarted.exchange(true) && buffer->isMirror)
        clockStarted = false; // the next mirrored picture anchors the clock again
    if (buffer->dataType == ENUM_INTERFACE_DATA_PCM_DATA && !m_soundDecoded.exchange(true))
        Q_EMIT firstSoundDecoded();
    // Remembered before the swap below, because the buffer has one owner field and
    // AudioFrameComplete needs the decoder to return it to.
    m_audioOwner = buffer->owner;
    buffer->owner = this;
    if (m_renderer) {
        // Muted sound is zeroed but still rendered, so buffers keep their pace and the clock keeps
        // being corrected.
        if (m_muted && buffer->data && buffer->size > 0)
            std::memset(buffer->data, 0, static_cast<size_t>(buffer->size));
        // Played or refused, the buffer comes back through AudioFrameComplete.
        (void)m_renderer->RenderFrame(buffer);
    } else {
        AudioFrameComplete(buffer);
    }
    return 0;
}

void CustomDecoderImp::CBFreeVideo(std::vector<PelorusFrameBuffer*>& buffers)
{
    casting::freeHostBuffers(buffers);
}

void CustomDecoderImp::CBFreeAudio(std::vector<PelorusFrameBuffer*>& buffers)
{
    qDebug() << Q_FUNC_INFO;
    CBFreeVideo(buffers);
}

void CustomDecoderImp::VideoFrameComplete(PelorusFrameBuffer* buffer)
{
    // The test against this stops the call from recursing into itself without end.
    if (buffer && buffer->owner && buffer->owner != this)
        buffer->owner->VideoFrameComplete(buffer);
}

void CustomDecoderImp::AudioFrameComplete(PelorusFrameBuffer* buffer)
{
    if (!buffer)
        return;
    if (!buffer->isMirror) {
        lastAudioTime = buffer->timestamp;
        if (clockStarted) {
            // How far the sound's due time lies ahead of now. With offset 100.0, audio time 5.0
            // and now 104.8 it is 0.2 seconds.
            const double ahead = clockOffset() + lastAudioTime.load() - m_clock.now();
            const double nudge = pacing::audioNudge(ahead);
            if (nudge != 0.0)
                addToClockOffset(nudge);
        }
    }
    if (PelorusFrameCompletionInterface* owner = m_audioOwner.load())
        owner->AudioFrameComplete(buffer);
}

void CustomDecoderImp::addToClockOffset(double seconds)
{
    double expected = m_clockOffset.load();
    // A failed exchange reloads expected, so a concurrent change is kept: adding 0.5 to 1.0 while
    // another thread stores 2.0 gives 2.5.
    while (!m_clockOffset.compare_exchange_weak(expected, expected + seconds)) {
    }
}

} // namespace airplay
