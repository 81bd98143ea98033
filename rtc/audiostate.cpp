#include "rtc/audiostate.h"

#include "rtc/audiomanagerdefault.h"
#include "rtc/loopbackaudiodevice.h"

#include <QDebug>

#include <algorithm>

namespace qvrtc {

namespace {

// Adds a stream to a bounded list; true when it is the first one.
template<typename T>
bool addFirst(std::vector<T>& streams, T stream, std::size_t limit, bool& limitLogged, const char* refusal)
{
    if (std::find(streams.begin(), streams.end(), stream) != streams.end())
        return false;
    if (streams.size() >= limit) {
        if (!limitLogged) {
            limitLogged = true;
            qWarning() << "AudioState:" << refusal << limit;
        }
        return false;
    }
    streams.push_back(stream);
    return streams.size() == 1;
}

// Removes a stream; true when it was the last one.
template<typename T>
bool removeLast(std::vector<T>& streams, T stream)
{
    const auto found = std::find(streams.begin(), streams.end(), stream);
    if (found == streams.end())
        return false;
    streams.erase(found);
    return streams.empty();
}

} // namespace

void AudioState::addSendingStream(AudioSinkInterface* sink)
{
    {
        QMutexLocker locker(&m_lock);
        if (!addFirst(m_sending, sink, kMaxSendingStreams, m_sendingLimitLogged,
                      "outgoing audio tracks beyond this many stay silent:"))
            return;
    }
    // The first sending track starts recording, from whichever input is selected.
    bool started = true;
    AudioManagerDefault::instance()->runOnWorker(Q_FUNC_INFO, [&started](LoopbackAudioDevice* device) {
        started = (device->RecordingIsInitialized() || device->InitRecording() == 0) && device->StartRecording() == 0;
    });
    if (!started)
        qWarning() << Q_FUNC_INFO << "Cannot start recording; outgoing audio stays silent";
}

void AudioState::removeSendingStream(AudioSinkInterface* sink)
{
    {
        QMutexLocker locker(&m_lock);
        if (!removeLast(m_sending, sink))
            return;
    }
    // Outside the lock: stopping waits for the block being delivered.
    AudioManagerDefault::instance()->runOnWorker(Q_FUNC_INFO,
                                                 [](LoopbackAudioDevice* device) { device->StopRecording(); });
}

void AudioState::addReceivingStream(const void* stream)
{
    {
        QMutexLocker locker(&m_lock);
        if (!addFirst(m_receiving, stream, kMaxReceivingStreams, m_receivingLimitLogged,
                      "remote audio tracks beyond this many leave playout alone:"))
            return;
    }
    AudioManagerDefault::instance()->startPlayout();
}

void AudioState::removeReceivingStream(const void* stream)
{
    {
        QMutexLocker locker(&m_lock);
        if (!removeLast(m_receiving, stream))
            return;
    }
    AudioManagerDefault::instance()->stopPlayout();
}

void AudioState::deliver(const QByteArray& pcm)
{
    QMutexLocker locker(&m_lock);
    for (AudioSinkInterface* sink : m_sending)
        sink->OnData(pcm);
}

int AudioState::sendingStreams() const
{
    QMutexLocker locker(&m_lock);
    return int(m_sending.size());
}

int AudioState::receivingStreams() const
{
    QMutexLocker locker(&m_lock);
    return int(m_receiving.size());
}

} // namespace qvrtc
