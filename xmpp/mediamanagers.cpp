/*
 * Turns incoming stanzas into typed Qt signals for the media kinds. Each handleStanza() gives
 * form::acceptStanza() the stanza, the check for one kind, a default IQ of that kind and a lambda
 * that emits the manager's signal with the parsed IQ. The boolean result goes back to QXmpp, where
 * true means that the stanza is taken and is not offered to further extensions. The managers keep
 * no state between stanzas.
 */
#include "xmpp/mediamanagers.h"

#include "xmpp/iqform.h"

namespace xmpp::iq {

// The default MediaListIq is a new one for each stanza. That matters because reading appends to
// its list: a reused object would still hold the items of the stanza before.
bool MediaListManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &MediaListIq::isMediaListIq, MediaListIq(),
                              [this](const MediaListIq& parsed) { Q_EMIT mediaListIqReceived(parsed); });
}

// AddMediaIq leaves its item unset when the action holds no media element, so a slot has to expect
// a null media().
bool AddMediaManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &AddMediaIq::isAddMediaIq, AddMediaIq(),
                              [this](const AddMediaIq& parsed) { Q_EMIT addMediaIqReceived(parsed); });
}

bool BackMediaManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &BackMediaIq::isBackMediaIq, BackMediaIq(),
                              [this](const BackMediaIq& parsed) { Q_EMIT backMediaIqReceived(parsed); });
}

// CancelDownloadIq and CancelMediaIq have the same single attribute and differ in the action
// element alone, so the check, the IQ type and the signal have to name the same kind.
bool CancelDownloadManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &CancelDownloadIq::isCancelDownloadIq, CancelDownloadIq(),
                              [this](const CancelDownloadIq& parsed) { Q_EMIT cancelDownloadIqReceived(parsed); });
}

bool CancelMediaManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &CancelMediaIq::isCancelMediaIq, CancelMediaIq(),
                              [this](const CancelMediaIq& parsed) { Q_EMIT cancelMediaIqReceived(parsed); });
}

bool DownloadMediaManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &DownloadMediaIq::isDownloadMediaIq, DownloadMediaIq(),
                              [this](const DownloadMediaIq& parsed) { Q_EMIT downloadMediaIqReceived(parsed); });
}

bool ForwardMediaManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &ForwardMediaIq::isForwardMediaIq, ForwardMediaIq(),
                              [this](const ForwardMediaIq& parsed) { Q_EMIT forwardMediaIqReceived(parsed); });
}

bool MediaAddedManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &MediaAddedIq::isMediaAddedIq, MediaAddedIq(),
                              [this](const MediaAddedIq& parsed) { Q_EMIT mediaAddedIqReceived(parsed); });
}

bool MediaErrorManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &MediaErrorIq::isMediaErrorIq, MediaErrorIq(),
                              [this](const MediaErrorIq& parsed) { Q_EMIT mediaErrorIqReceived(parsed); });
}

// The IQ carries the wanted state and not a toggle: receiving the same stanza twice asks for the
// same mute() value twice.
bool MuteMediaManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &MuteMediaIq::isMuteMediaIq, MuteMediaIq(),
                              [this](const MuteMediaIq& parsed) { Q_EMIT muteMediaIqReceived(parsed); });
}

bool PauseMediaManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &PauseMediaIq::isPauseMediaIq, PauseMediaIq(),
                              [this](const PauseMediaIq& parsed) { Q_EMIT pauseMediaIqReceived(parsed); });
}

bool PlayMediaManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &PlayMediaIq::isPlayMediaIq, PlayMediaIq(),
                              [this](const PlayMediaIq& parsed) { Q_EMIT playMediaIqReceived(parsed); });
}

bool RemoveMediaManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &RemoveMediaIq::isRemoveMediaIq, RemoveMediaIq(),
                              [this](const RemoveMediaIq& parsed) { Q_EMIT removeMediaIqReceived(parsed); });
}

bool StopMediaManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &StopMediaIq::isStopMediaIq, StopMediaIq(),
                              [this](const StopMediaIq& parsed) { Q_EMIT stopMediaIqReceived(parsed); });
}

} // namespace xmpp::iq
