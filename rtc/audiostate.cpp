/*
 * Keeps two lists, the sinks fed with recorded audio and the remote tracks being played, and turns
 * their edges into device commands: the first entry starts recording or playout, the removal of
 * the last one stops it. One mutex guards both lists and is released before a device command goes
 * out. Recorded blocks take another path, on the recorder's thread, through deliver to the sinks
 * in the list.
 */
#include "rtc/audiostate.h"

#include "rtc/audiomanagerdefault.h"
#include "rtc/loopbackaudiodevice.h"

#include <QDebug>

#include <algorithm>

namespace qvrtc {

void AudioState::addSendingStream(AudioSinkInterface* sink)
{
    {
        QMutexLocker locker(&m_lock);
        if (std::find(m_sending.begin(), m_sending.end(), sink) != m_sending.end())
            return;
        // A refused sink is not in the list, so removing it later does nothing. The flag keeps the
        // warning to one per object.
        if (m_sending.size() >= kMaxSendingStreams) {
            if (!m_sendingLimitLogged) {
                m_sendingLimitLogged = true;
                qWarning() << Q_FUNC_INFO << "More than" << kMaxSendingStreams
                           << "outgoing audio tracks; the others stay silent";
            }
            return;
        }
        m_sending.push_back(sink);
        // Only the step from zero to one sink goes on to the device.
        if (m_sending.size() > 1)
            return;
    }
    // The first sending track starts recording, from whichever input is selected.
    bool started = true;
    AudioManagerDefault::instance()->runOnWorker(Q_FUNC_INFO, [&started](LoopbackAudioDevice* device) {
        // Zero means success. An already initialized recorder skips InitRecording, and a failed
        // InitRecording skips StartRecording.
        started = (device->RecordingIsInitialized() || device->InitRecording() == 0) && device->StartRecording() == 0;
    });
    if (!started)
        qWarning() << Q_FUNC_INFO << "Cannot start recording; outgoing audio stays silent";
}

void AudioState::removeSendingStream(AudioSinkInterface* sink)
{
    {
        QMutexLocker locker(&m_lock);
        const auto found = std::find(m_sending.begin(), m_sending.end(), sink);
        if (found == m_sending.end())
            return;
        // The lock waits for a running deliver, so no block can reach this sink after the erase.
        m_sending.erase(found);
        if (!m_sending.empty())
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
        if (std::find(m_receiving.begin(), m_receiving.end(), stream) != m_receiving.end())
            return;
        if (m_receiving.size() >= kMaxReceivingStreams) {
            if (!m_receivingLimitLogged) {
                m_receivingLimitLogged = true;
                qWarning() << Q_FUNC_INFO << "More than" << kMaxReceivingStreams << "remote audio tracks";
            }
            return;
        }
        m_receiving.push_back(stream);
        if (m_receiving.size() > 1)
            return;
    }
    AudioManagerDefault::instance()->startPlayout();
}

void AudioState::removeReceivingStream(const void* stream)
{
    {
        QMutexLocker locker(&m_lock);
        const auto found = std::find(m_receiving.begin(), m_receiving.end(), stream);
        if (found == m_receiving.end())
            return;
        // An unknown key has returned by now, so a repeated removal cannot stop playout a second
        // time.
        m_receiving.erase(found);
        if (!m_receiving.empty())
            return;
    }
    AudioManagerDefault::instance()->stopPlayout();
}

void AudioState::deliver(const QByteArray& pcm)
{
    QMutexLocker locker(&m_lock);
    // The sinks run under the lock, so OnData must not add or remove a stream: the mutex is not
    // recursive and would deadlock.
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
