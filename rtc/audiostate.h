#pragma once

#include "rtc/audiosinkinterface.h"

#include <QByteArray>
#include <QMutex>

#include <cstddef>
#include <vector>

namespace qvrtc {

// What the calls ask of the audio device module: recording runs while at
// least one outgoing audio track is fed, and every recorded block goes to
// each of them; playout runs while at least one remote audio track plays.
// One per engine. Streams are added and removed on the engine's signalling
// thread (the device steps are blocking calls onto its worker thread);
// blocks arrive through deliver on the recorder's streaming thread.
class AudioState
{
public:
    void addSendingStream(AudioSinkInterface* sink);
    // Once it returns, the sink receives no more blocks.
    void removeSendingStream(AudioSinkInterface* sink);
    // A remote audio track being played; the key only identifies it.
    void addReceivingStream(const void* stream);
    void removeReceivingStream(const void* stream);

    // The module's recording callback.
    void deliver(const QByteArray& pcm);

    int sendingStreams() const;
    int receivingStreams() const;

    // One per outgoing or remote audio track of every call.
    static constexpr std::size_t kMaxSendingStreams = 64;
    static constexpr std::size_t kMaxReceivingStreams = 64;

private:
    mutable QMutex m_lock; // held while a block is handed out
    std::vector<AudioSinkInterface*> m_sending;
    std::vector<const void*> m_receiving;
    bool m_sendingLimitLogged = false;
    bool m_receivingLimitLogged = false;
};

} // namespace qvrtc
