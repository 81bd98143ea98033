/*
 * Declares the receiving side of the media kinds as Qt client extensions, one class for each kind.
 * A stanza enters through handleStanza() and leaves as a signal that carries the parsed IQ by
 * const reference. The classes inherit discoveryFeatures() from XMPPMediaManager and so advertise
 * the same namespace. They add no data members, and differ only in the kind they accept.
 */
#pragma once

#include "xmpp/mediaiqs.h"

#include <QObject>

namespace xmpp::iq {

// One manager per received kind of the media kinds: it takes the "iq" stanzas of its
// kind, whatever their type, and hands each on, parsed, as its one signal.

class MediaListManager : public XMPPMediaManager
{
    Q_OBJECT
public:
    // False lets QXmpp offer the stanza to the next extension, which is how a kind reaches its own
    // manager when several are registered.
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    // The type is written with its full namespace because Qt matches signatures by their text in
    // string-based connections. A slot that wants to keep the items has to keep a copy of the IQ,
    // which shares their ownership.
    void mediaListIqReceived(const xmpp::iq::MediaListIq& iq);
};

class AddMediaManager : public XMPPMediaManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void addMediaIqReceived(const xmpp::iq::AddMediaIq& iq);
};

class BackMediaManager : public XMPPMediaManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void backMediaIqReceived(const xmpp::iq::BackMediaIq& iq);
};

class CancelDownloadManager : public XMPPMediaManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void cancelDownloadIqReceived(const xmpp::iq::CancelDownloadIq& iq);
};

class CancelMediaManager : public XMPPMediaManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void cancelMediaIqReceived(const xmpp::iq::CancelMediaIq& iq);
};

class DownloadMediaManager : public XMPPMediaManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void downloadMediaIqReceived(const xmpp::iq::DownloadMediaIq& iq);
};

class ForwardMediaManager : public XMPPMediaManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void forwardMediaIqReceived(const xmpp::iq::ForwardMediaIq& iq);
};

class MediaAddedManager : public XMPPMediaManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    // The stanza type tells an answer from an announcement: MediaSignalingUtils sets Result and
    // the request's id for an answer and leaves Set otherwise. Media errors follow the same
    // pattern with Error.
    void mediaAddedIqReceived(const xmpp::iq::MediaAddedIq& iq);
};

class MediaErrorManager : public XMPPMediaManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void mediaErrorIqReceived(const xmpp::iq::MediaErrorIq& iq);
};

class MuteMediaManager : public XMPPMediaManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void muteMediaIqReceived(const xmpp::iq::MuteMediaIq& iq);
};

class PauseMediaManager : public XMPPMediaManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void pauseMediaIqReceived(const xmpp::iq::PauseMediaIq& iq);
};

class PlayMediaManager : public XMPPMediaManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void playMediaIqReceived(const xmpp::iq::PlayMediaIq& iq);
};

class RemoveMediaManager : public XMPPMediaManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void removeMediaIqReceived(const xmpp::iq::RemoveMediaIq& iq);
};

class StopMediaManager : public XMPPMediaManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void stopMediaIqReceived(const xmpp::iq::StopMediaIq& iq);
};

} // namespace xmpp::iq
