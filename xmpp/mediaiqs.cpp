/*
 * Defines each media action as a form, a tag plus its attributes, and builds the IQ classes on
 * those forms. A class passes one form to its constructor and the same form to its static check,
 * so what it writes and what it recognises stay in step. Kinds with plain attributes need nothing
 * more; AddMediaIq and MediaListIq carry items as child elements and override readAction() and
 * writeAction() for them.
 */
#include "xmpp/mediaiqs.h"

#include "signaling/signalingvocabulary.h"

namespace xmpp::iq {
namespace {

namespace Subject = nuvel::signaling::Subject;

using namespace attribute;

// Has to be defined above the forms: they copy it during static initialisation, which runs from
// top to bottom within a source file.
const ActionAttribute kMediaId = required("mediaId", Text);

ActionForm mediaIdForm(const char* tag)
{
    return {tag, {kMediaId}};
}

const ActionForm kRemoveMedia = mediaIdForm(Subject::RemoveMedia);
const ActionForm kCancelMedia = mediaIdForm(Subject::CancelMedia);
const ActionForm kDownloadMedia = mediaIdForm(Subject::DownloadMedia);
const ActionForm kPlayMedia = mediaIdForm(Subject::PlayMedia);
const ActionForm kPauseMedia = mediaIdForm(Subject::PauseMedia);
const ActionForm kStopMedia = mediaIdForm(Subject::StopMedia);
// Class name and action name differ here: ForwardMediaIq goes by the step-forward subject, and
// BackMediaIq below by the step-back one.
const ActionForm kForwardMedia = mediaIdForm(Subject::StepForwardMedia);
const ActionForm kBackMedia = mediaIdForm(Subject::StepBackMedia);
const ActionForm kMediaAdded = mediaIdForm(Subject::MediaAdded);
const ActionForm kCancelDownload = mediaIdForm(Subject::CancelDownload);
// The position in the list is the index the accessors use: mediaId is 0, as in text(0), and mute
// is 1, as in flag(1). An attribute put in front would shift both.
const ActionForm kMuteMedia{Subject::MuteMedia, {kMediaId, required("mute", Flag)}};
const ActionForm kMediaError{Subject::MediaError, {kMediaId, required("errorCode", Number)}};
const ActionForm kAddMedia{Subject::AddMedia, {}};
const ActionForm kMediaList{Subject::MediaList, {}};

// The item inside an action, which shares its name with the family element: an added item sits in
// a media element, within the action, within the outer media element.
const QString kMediaElement = QStringLiteral("media");

const form::ListBound kListBound{MediaListIq::kMaxItems, "media items"};

} // namespace

RemoveMediaIq::RemoveMediaIq() : MediaIdIq(kRemoveMedia) {}
bool RemoveMediaIq::isRemoveMediaIq(const QDomElement& iq) { return isKind(kRemoveMedia, iq); }

CancelMediaIq::CancelMediaIq() : MediaIdIq(kCancelMedia) {}
bool CancelMediaIq::isCancelMediaIq(const QDomElement& iq) { return isKind(kCancelMedia, iq); }

DownloadMediaIq::DownloadMediaIq() : MediaIdIq(kDownloadMedia) {}
bool DownloadMediaIq::isDownloadMediaIq(const QDomElement& iq) { return isKind(kDownloadMedia, iq); }

PlayMediaIq::PlayMediaIq() : MediaIdIq(kPlayMedia) {}
bool PlayMediaIq::isPlayMediaIq(const QDomElement& iq) { return isKind(kPlayMedia, iq); }

PauseMediaIq::PauseMediaIq() : MediaIdIq(kPauseMedia) {}
bool PauseMediaIq::isPauseMediaIq(const QDomElement& iq) { return isKind(kPauseMedia, iq); }

StopMediaIq::StopMediaIq() : MediaIdIq(kStopMedia) {}
bool StopMediaIq::isStopMediaIq(const QDomElement& iq) { return isKind(kStopMedia, iq); }

ForwardMediaIq::ForwardMediaIq() : MediaIdIq(kForwardMedia) {}
bool ForwardMediaIq::isForwardMediaIq(const QDomElement& iq) { return isKind(kForwardMedia, iq); }

BackMediaIq::BackMediaIq() : MediaIdIq(kBackMedia) {}
bool BackMediaIq::isBackMediaIq(const QDomElement& iq) { return isKind(kBackMedia, iq); }

MediaAddedIq::MediaAddedIq() : MediaIdIq(kMediaAdded) {}
bool MediaAddedIq::isMediaAddedIq(const QDomElement& iq) { return isKind(kMediaAdded, iq); }

CancelDownloadIq::CancelDownloadIq() : MediaIdIq(kCancelDownload) {}
bool CancelDownloadIq::isCancelDownloadIq(const QDomElement& iq) { return isKind(kCancelDownload, iq); }

MuteMediaIq::MuteMediaIq() : MediaIdIq(kMuteMedia) {}
bool MuteMediaIq::isMuteMediaIq(const QDomElement& iq) { return isKind(kMuteMedia, iq); }

MediaErrorIq::MediaErrorIq() : MediaIdIq(kMediaError) {}
bool MediaErrorIq::isMediaErrorIq(const QDomElement& iq) { return isKind(kMediaError, iq); }

AddMediaIq::AddMediaIq() : ActionIq(kAddMedia) {}
bool AddMediaIq::isAddMediaIq(const QDomElement& iq) { return isKind(kAddMedia, iq); }

void AddMediaIq::readAction(const QDomElement& action)
{
    // An action without an item leaves media() as it was, null on a new IQ.
    const QDomElement item = action.firstChildElement(kMediaElement);
    if (!item.isNull())
        setMedia(nuvel::media::Media::createFromXml(item));
}

void AddMediaIq::writeAction(QXmlStreamWriter* writer) const
{
    if (m_media)
        m_media->writeElement(writer);
}

MediaListIq::MediaListIq() : ActionIq(kMediaList) {}
bool MediaListIq::isMediaListIq(const QDomElement& iq) { return isKind(kMediaList, iq); }

void MediaListIq::readAction(const QDomElement& action)
{
    // From the first "media" on, every element is an item, whatever its name.
    for (QDomElement item = action.firstChildElement(kMediaElement); !item.isNull();
         item = item.nextSiblingElement()) {
        // Tested before the item is parsed, so a refused item costs no parsing, and the first
        // refusal ends the loop. With 1000 items stored, the next one is not read. addMedia()
        // itself applies no bound.
        if (!kListBound.admits(m_mediaList.size()))
            return;
        addMedia(nuvel::media::Media::createFromXml(item));
    }
}

// The handles do not share ownership, so they are good only while this IQ or a copy of it still
// holds the items.
QList<nuvel::media::MediaPtr> MediaListIq::mediaList() const
{
    QList<nuvel::media::MediaPtr> handles;
    handles.reserve(m_mediaList.size());
    for (const std::shared_ptr<nuvel::media::Media>& media : m_mediaList)
        handles.append(media.get());
    return handles;
}

void MediaListIq::writeAction(QXmlStreamWriter* writer) const
{
    for (const std::shared_ptr<nuvel::media::Media>& media : m_mediaList) {
        // A null slot writes nothing, whereas mediaList() passes it on as a null handle.
        if (media)
            media->writeElement(writer);
    }
}

} // namespace xmpp::iq
