/*
 * Gives the optional operations their fallback: the loopback pair answers false, and the playout
 * pair only logs a warning.
 */
#include "rtc/audiomanager.h"

#include <QDebug>

namespace qvrtc {

bool AudioManager::setLoopbackInput()
{
    return false;
}

bool AudioManager::resetUserInput()
{
    return false;
}

void AudioManager::startPlayout()
{
    qWarning() << Q_FUNC_INFO << "Not implemented on this platform.";
}

void AudioManager::stopPlayout()
{
    qWarning() << Q_FUNC_INFO << "Not implemented on this platform.";
}

} // namespace qvrtc
