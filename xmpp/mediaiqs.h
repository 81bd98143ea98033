#pragma once

#include "media/media.h"
#include "xmpp/iqaction.h"

#include <QList>

#include <memory>

namespace xmpp::iq {

// The media family's kinds: the shared media list and commands on its items.
// An IQ owns its items, those read from a stanza and those added, together
// with its copies: the last copy to go deletes them, on whatever path it is
// dropped.

// The kinds that name one item by its "mediaId".
class MediaIdIq : public ActionIq<MediaIq>
{
public:
    QString mediaId() const { return values().text(0); }
    void setMediaId(const QString& value) { values().setText(0, value); }

protected:
    using ActionIq<MediaIq>::ActionIq;
};

class RemoveMediaIq : public MediaIdIq
{
public:
    RemoveMediaIq();
    static bool isRemoveMediaIq(const QDomElement& iq);
};

class CancelMediaIq : public MediaIdIq
{
public:
    CancelMediaIq();
    static bool isCancelMediaIq(const QDomElement& iq);
};

class DownloadMediaIq : public MediaIdIq
{
public:
    DownloadMediaIq();
    static bool isDownloadMediaIq(const QDomElement& iq);
};

class PlayMediaIq : public MediaIdIq
{
public:
    PlayMediaIq();
    static bool isPlayMediaIq(const QDomElement& iq);
};

class PauseMediaIq : public MediaIdIq
{
public:
    PauseMediaIq();
    static bool isPauseMediaIq(const QDomElement& iq);
};

class StopMediaIq : public MediaIdIq
{
public:
    StopMediaIq();
    static bool isStopMediaIq(const QDomElement& iq);
};

class ForwardMediaIq : public MediaIdIq
{
public:
    ForwardMediaIq();
    static bool isForwardMediaIq(const QDomElement& iq);
};

class BackMediaIq : public MediaIdIq
{
public:
    BackMediaIq();
    static bool isBackMediaIq(const QDomElement& iq);
};

class MediaAddedIq : public MediaIdIq
{
public:
    MediaAddedIq();
    static bool isMediaAddedIq(const QDomElement& iq);
};

class CancelDownloadIq : public MediaIdIq
{
public:
    CancelDownloadIq();
    static bool isCancelDownloadIq(const QDomElement& iq);
};

class MuteMediaIq : public MediaIdIq
{
public:
    MuteMediaIq();
    static bool isMuteMediaIq(const QDomElement& iq);

    bool mute() const { return values().flag(1); }
    void setMute(bool value) { values().setFlag(1, value); }
};

class MediaErrorIq : public MediaIdIq
{
public:
    MediaErrorIq();
    static bool isMediaErrorIq(const QDomElement& iq);

    // A nuvel::media::Media::MediaError value.
    int errorCode() const { return values().number(1); }
    void setErrorCode(int value) { values().setNumber(1, value); }
};

class AddMediaIq : public ActionIq<MediaIq>
{
public:
    AddMediaIq();
    static bool isAddMediaIq(const QDomElement& iq);

    nuvel::media::MediaPtr media() const { return m_media.get(); }
    // Takes an item without an owner.
    void setMedia(const nuvel::media::MediaPtr& media) { m_media = nuvel::media::Media::owned(media); }

protected:
    void readAction(const QDomElement& action) override;
    void writeAction(QXmlStreamWriter* writer) const override;

private:
    std::shared_ptr<nuvel::media::Media> m_media;
};

class MediaListIq : public ActionIq<MediaIq>
{
public:
    // Items read from one list; the rest are dropped with a log line.
    static constexpr int kMaxItems = 1000;

    MediaListIq();
    static bool isMediaListIq(const QDomElement& iq);

    QList<nuvel::media::MediaPtr> mediaList() const;
    // Takes an item without an owner.
    void addMedia(const nuvel::media::MediaPtr& media) { m_mediaList.append(nuvel::media::Media::owned(media)); }

protected:
    void readAction(const QDomElement& action) override;
    void writeAction(QXmlStreamWriter* writer) const override;

private:
    QList<std::shared_ptr<nuvel::media::Media>> m_mediaList;
};

} // namespace xmpp::iq
