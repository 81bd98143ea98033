// The receiver's own session: its camera, microphone and speakers as the
// meeting drives them.
#include "meeting/lifecycle/meeting.h"

#include "app/core/settingsmanager.h"
#include "app/system/localaudio.h"
#include "meeting/kinds/receiversession.h"
#include "meeting/sessionsmodel.h"
#include "signaling/sessionsignaling.h"

#include <QDebug>

namespace nuvel {

// Runs in two parts: the volume goes to the new session, while speakers and microphone are settled
// on the local session in place until then, read before setLocalSession swaps it and possibly
// null.
void Meeting::createLocalSession()
{
    // Owned by the meeting: the sessions model only points at it.
    auto* session = new ReceiverSession(this);
    session->setOutputVolume(m_volume);
    m_speakersEnabled = LocalAudio::instance()->outputEnabled();
    Session* current = m_sessions->localSession();
    if (current)
        current->setOutputEnabled(m_speakersEnabled);
    Q_EMIT speakersEnabledChanged();
    if (current) {
        current->setInputEnabled(false);
        m_sessionSignaling->sendMuteMic(current, false);
    }
    // Clients start silent too, matching the local microphone; setMicStatus(true) later opens
    // both.
    setClientsInput(false);
    connect(session, &ReceiverSession::cameraDeviceChanged, this, &Meeting::onCameraDeviceChanged);
    m_sessions->setLocalSession(session);
    connectLocalSessionMedia(session);
}

void Meeting::setClientsInput(bool enable)
{
    for (Session* session : m_sessions->sessions()) {
        // Sessions that are not WebRTC clients, such as casts, keep their input and audio track.
        if (!session->isWebRtcClient())
            continue;
        session->setInputEnabled(enable);
        session->enableAudioTrack(enable);
    }
}

// Without a local session the signalling message still goes out with a null sender and the
// clients' camera tracks still switch.
void Meeting::setCameraStatus(bool enable)
{
    Session* local = m_sessions->localSession();
    if (local)
        local->setCamEnabled(enable);
    m_sessionSignaling->sendActiveCamera(local, enable);
    m_sessions->enableCameraTrackAll(enable);
}

// Takes the same path as the camera, but reaches the clients through setClientsInput, which skips
// casts.
void Meeting::setMicStatus(bool enable)
{
    Session* local = m_sessions->localSession();
    if (local)
        local->setInputEnabled(enable);
    m_sessionSignaling->sendMuteMic(local, enable);
    setClientsInput(enable);
}

void Meeting::onCameraDeviceChanged()
{
    // Only the loss of a device acts here; changing from one camera to another leaves the status
    // alone.
    if (SettingsManager::instance()->cameraDevice().isEmpty())
        setCameraStatus(false);
}

void Meeting::refreshLocalInput()
{
    // Handing the session its own value back keeps the mute state while the setter runs again for
    // the new device.
    if (Session* local = m_sessions->localSession())
        local->setInputEnabled(local->inputEnabled());
}

void Meeting::refreshLocalOutput()
{
    // The meeting's own values: the session reads its answers from the device just chosen.
    if (Session* local = m_sessions->localSession()) {
        local->setOutputEnabled(m_speakersEnabled);
        local->setOutputVolume(m_volume);
    }
}

} // namespace nuvel
