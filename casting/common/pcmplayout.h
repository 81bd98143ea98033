// The audio half of a decoder sink, for the libraries whose sinks keep no
// playback clock: one sender's PCM played on the library's renderer.
#pragma once

#include <QDebug>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace casting {

// Renderer, Buffer, Completion and AudioStruct are the library's renderer,
// frame buffer, frame-completion interface and audio description. The
// renderer is touched only from the audio decoder's thread; complete() comes
// from the renderer's thread.
template <class Renderer, class Buffer, class Completion, class AudioStruct>
class PcmPlayout {
public:
    void init(int sampleRate, int channels, int bitsPerSample, int frameSize)
    {
        m_renderer.reset();
        m_renderer = std::make_unique<Renderer>();
        if (m_renderer->Init("default", sampleRate, channels, bitsPerSample, frameSize) < 0)
            qDebug() << "Unable to start Audio Renderer from SDK";
    }
    void deinit() { m_renderer.reset(); }
    int allocate(const AudioStruct& description, int count, std::vector<Buffer*>& buffers)
    {
        return m_renderer ? m_renderer->AllocateMemory(description, count, buffers) : 0;
    }
    // Takes the buffer over for `sink`, through which it comes back from the
    // renderer (at once without one) to go on to its owner.
    void play(Buffer* buffer, Completion* sink)
    {
        if (!buffer)
            return;
        m_owner = buffer->owner;
        buffer->owner = sink;
        if (!m_renderer) {
            complete(buffer);
            return;
        }
        if (m_muted && buffer->data && buffer->dataSize > 0)
            std::memset(buffer->data, 0, static_cast<size_t>(buffer->dataSize));
        // Played or refused, the buffer comes back through the sink.
        (void)m_renderer->RenderFrame(buffer);
    }
    void complete(Buffer* buffer)
    {
        if (buffer)
            if (Completion* owner = m_owner.load())
                owner->AudioFrameComplete(buffer);
    }
    void setMuted(bool muted) { m_muted = muted; }
    bool muted() const { return m_muted; }

private:
    std::unique_ptr<Renderer> m_renderer;
    // Where played buffers go back to: the library's audio decoder.
    std::atomic<Completion*> m_owner{nullptr};
    std::atomic<bool> m_muted{false};
};

} // namespace casting
