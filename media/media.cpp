/*
 * Holds the media items and converts them to and from XML and JSON. The static create functions
 * choose a class by the type number, then let the new item read its fields; each class calls its
 * base first and adds its own fields, and writing follows the same chain. Most setters signal a
 * change, and only when the value really differs, while the readers assign the fields directly and
 * signal nothing.
 */
#include "media/media.h"

#include "media/jsonnumbers.h"

#include <atomic>

namespace nuvel::media {
namespace {

// Base-10 text; anything else reads as 0.
int xmlInt(const QDomElement& element, const char* name)
{
    bool ok = false;
    const int value = element.attribute(QLatin1String(name)).toInt(&ok, 10);
    return ok ? value : 0;
}

// Leaves out empty values. Nothing is lost, since reading a missing attribute gives an empty text
// as well.
void writeText(QXmlStreamWriter* writer, const char* name, const QString& value)
{
    if (!value.isEmpty())
        writer->writeAttribute(QLatin1String(name), value);
}

// Both forms send a web video as a plain web link.
int wireType(int type)
{
    // A web video that is written and read back is therefore a TypeWeb item; create() makes a
    // WebMedia for either type.
    return type == Media::TypeWebVideo ? Media::TypeWeb : type;
}

// Never null: an unlisted number becomes a FileMedia, so the callers use the result unchecked. The
// item has no parent, as owned() requires.
MediaPtr create(int type)
{
    switch (type) {
    case Media::TypeVideo:
        return new VideoFile();
    case Media::TypeWeb:
    case Media::TypeWebVideo:
        return new WebMedia();
    default:
        return new FileMedia();
    }
}

// True when the field changed, which lets a setter emit only then and keeps properties bound to
// each other from signaling in circles. T is deduced from both arguments, so their types must
// match exactly.
template <class T>
bool update(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

// ---- Media

namespace {
// Atomic, so the count stays right when items are created and destroyed on different threads.
std::atomic<int> liveItems{0};
}

Media::Media(QObject* parent) : QObject(parent) { ++liveItems; }

Media::~Media() { --liveItems; }

int Media::liveCount() { return liveItems.load(); }

// Hands the item's lifetime to the shared pointer, which deletes it with the last copy. A QObject
// parent would delete it a second time, hence the assertion, which checks only in builds that have
// assertions on. Call it once per item: a second call would start a second, independent count for
// the same object.
std::shared_ptr<Media> Media::owned(const MediaPtr& media)
{
    Q_ASSERT(!media || !media->parent());
    return std::shared_ptr<Media>(media.data());
}

Media::Media(const QString& name, int type, int status, const QString& owner, const QString& ownerId, QObject* parent)
    : QObject(parent)
    , m_type(type)
    , m_status(status)
    , m_name(name)
    , m_owner(owner)
    , m_ownerId(ownerId)
{
    // This constructor does not delegate to the other, so it has to count the item itself; the
    // destructor subtracts one whichever was used.
    ++liveItems;
}

void Media::setId(const QString& id)
{
    if (update(m_id, id))
        Q_EMIT idChanged();
}

void Media::setName(const QString& name)
{
    if (update(m_name, name))
        Q_EMIT nameChanged();
}

void Media::setType(int type)
{
    if (update(m_type, type))
        Q_EMIT typeChanged();
}

// Leaves the error code alone. A code left from an earlier failure does no harm in the XML,
// because toXml() writes it only while the status is StatusError.
void Media::setStatus(int status)
{
    if (update(m_status, status))
        Q_EMIT statusChanged();
}

void Media::setError(int error)
{
    if (update(m_error, error))
        Q_EMIT errorChanged();
}

void Media::setOwner(const QString& owner)
{
    if (update(m_owner, owner))
        Q_EMIT ownerChanged();
}

void Media::setOwnerId(const QString& ownerId)
{
    if (update(m_ownerId, ownerId))
        Q_EMIT ownerIdChanged();
}

void Media::setSequence(const QString& sequence)
{
    if (update(m_sequence, sequence))
        Q_EMIT sequenceChanged();
}

void Media::setDownloading(bool downloading)
{
    if (update(m_downloading, downloading))
        Q_EMIT downloadingChanged();
}

void Media::setCanceling(bool canceling)
{
    if (update(m_canceling, canceling))
        Q_EMIT cancelingChanged();
}

// The result of update() is dropped: a new file path is not signaled.
void Media::setFile(const QString& file)
{
    update(m_file, file);
}

// A null element leaves the item as it was. With any other element every field here is
// overwritten, a missing attribute giving an empty text or 0.
void Media::fromXml(const QDomElement& element)
{
    if (element.isNull())
        return;
    m_id = element.attribute(QStringLiteral("id"));
    m_type = xmlInt(element, "type");
    m_status = xmlInt(element, "status");
    // Relies on the status read just above. Without an error status the code goes back to
    // ErrorUnknown, so none survives from before.
    m_error = m_status == StatusError ? xmlInt(element, "errorCode") : ErrorUnknown;
    m_name = element.attribute(QStringLiteral("name"));
    m_owner = element.attribute(QStringLiteral("owner"));
    m_ownerId = element.attribute(QStringLiteral("ownerId"));
    m_sequence = element.attribute(QStringLiteral("sequence"));
}

// A missing value or one of the wrong JSON type reads as an empty text or 0, so there is no
// failure to report.
void Media::fromJson(const QJsonObject& object)
{
    m_id = object.value(QStringLiteral("id")).toString();
    m_type = jsonInt(object.value(QStringLiteral("type")));
    m_status = jsonInt(object.value(QStringLiteral("status")));
    m_error = m_status == StatusError ? jsonInt(object.value(QStringLiteral("errorCode"))) : ErrorUnknown;
    m_name = object.value(QStringLiteral("name")).toString();
    m_owner = object.value(QStringLiteral("owner")).toString();
    m_ownerId = object.value(QStringLiteral("ownerId")).toString();
    m_sequence = object.value(QStringLiteral("sequence")).toString();
}

QJsonObject Media::toJson() const
{
    return {{QStringLiteral("id"), m_id},
            {QStringLiteral("type"), wireType(m_type)},
            {QStringLiteral("status"), m_status},
            {QStringLiteral("name"), m_name},
            {QStringLiteral("owner"), m_owner},
            {QStringLiteral("ownerId"), m_ownerId},
            {QStringLiteral("sequence"), m_sequence}};
}

// Writes attributes only, so the writer must stand right behind a start element, before any text
// or child. Derived classes add their attributes to that same element after this call.
void Media::toXml(QXmlStreamWriter* writer) const
{
    writeText(writer, "id", m_id);
    writer->writeAttribute(QStringLiteral("type"), QString::number(wireType(m_type)));
    writer->writeAttribute(QStringLiteral("status"), QString::number(m_status));
    if (m_status == StatusError)
        writer->writeAttribute(QStringLiteral("errorCode"), QString::number(m_error));
    writeText(writer, "name", m_name);
    writeText(writer, "owner", m_owner);
    writeText(writer, "ownerId", m_ownerId);
    writeText(writer, "sequence", m_sequence);
}

MediaPtr Media::createFromXml(const QDomElement& element)
{
    // The type is read twice: here to choose the class, which cannot change later, and again in
    // fromXml() to be stored. A null element still gives an item, with its fields at their
    // defaults.
    MediaPtr media = create(element.isNull() ? 0 : xmlInt(element, "type"));
    media->fromXml(element);
    return media;
}

MediaPtr Media::createFromJson(const QJsonObject& object)
{
    MediaPtr media = create(jsonInt(object.value(QStringLiteral("type"))));
    media->fromJson(object);
    return media;
}

// The caller places the element in its document; toXml() must run between start and end, while
// attributes can still be added.
void Media::writeElement(QXmlStreamWriter* writer) const
{
    writer->writeStartElement(QStringLiteral("media"));
    toXml(writer);
    writer->writeEndElement();
}

int Media::typeFromFileName(const QString& fileName)
{
    if (fileName.isEmpty())
        return TypeUnkown;
    // Takes what follows the last dot, in lower case: "Report.Final.PDF" has it at 12, so mid(13)
    // gives "PDF" and then "pdf". Entries in the table below must be lower case to match.
    const QString extension = fileName.mid(fileName.lastIndexOf(QLatin1Char('.')) + 1).toLower();
    struct Group
    {
        std::initializer_list<const char*> extensions;
        MediaType type;
    };
    static const Group groups[] = {
        {{"mp3", "wav"}, TypeAudio},
        {{"doc", "docx", "xls", "xlsx", "ppt", "pptm", "pptx", "ppsx", "txt", "odt", "ods", "odp"}, TypeDocument},
        {{"jpg", "jpeg", "png"}, TypeImage},
        {{"pdf"}, TypePDF},
        {{"avi", "mov", "mkv", "mp4"}, TypeVideo},
        {{"zip"}, TypeZip},
    };
    for (const Group& group : groups) {
        for (const char* candidate : group.extensions) {
            if (extension == QLatin1String(candidate))
                return group.type;
        }
    }
    return TypeUnkown;
}

// ---- FileMedia

FileMedia::FileMedia(QObject* parent) : Media(parent) {}

FileMedia::FileMedia(const QString& name, uint fileSize, const QString& owner, const QString& ownerId, int type,
                     int status, QObject* parent)
    : Media(name, type, status, owner, ownerId, parent)
    , m_fileSize(fileSize)
{
}

void FileMedia::setFileSize(uint fileSize)
{
    // The conversion to qint64 gives both arguments of update() the field's own type; without it
    // the template does not compile.
    if (update(m_fileSize, qint64(fileSize)))
        Q_EMIT filesizeChanged();
}

void FileMedia::setLocalUrl(const QString& localUrl)
{
    if (update(m_localUrl, localUrl))
        Q_EMIT localUrlChanged();
}

void FileMedia::fromXml(const QDomElement& element)
{
    Media::fromXml(element);
    if (element.isNull())
        return;
    bool ok = false;
    const qint64 size = element.attribute(QStringLiteral("fileSize")).toLongLong(&ok, 10);
    // Missing, malformed or negative sizes become 0. Read as 64 bits, so 5000000000 is kept
    // although the setter takes a uint.
    m_fileSize = ok && size >= 0 ? size : 0;
}

void FileMedia::fromJson(const QJsonObject& object)
{
    Media::fromJson(object);
    if (!object.isEmpty())
        m_fileSize = jsonSize(object.value(QStringLiteral("fileSize")));
}

QJsonObject FileMedia::toJson() const
{
    QJsonObject object = Media::toJson();
    // JSON numbers are doubles; sizes up to 2^53 bytes pass through exactly, the same bound
    // jsonSize() applies on reading.
    object.insert(QStringLiteral("fileSize"), double(m_fileSize));
    // Goes out in JSON only: toXml() does not write it and fromJson() does not read it back.
    object.insert(QStringLiteral("localUrl"), m_localUrl);
    return object;
}

void FileMedia::toXml(QXmlStreamWriter* writer) const
{
    Media::toXml(writer);
    writer->writeAttribute(QStringLiteral("fileSize"), QString::number(m_fileSize));
}

// ---- VideoFile

VideoFile::VideoFile(QObject* parent) : FileMedia(parent) {}

VideoFile::VideoFile(const QString& name, uint fileSize, const QString& owner, const QString& ownerId, bool muted,
                     int status, QObject* parent)
    : FileMedia(name, fileSize, owner, ownerId, TypeVideo, status, parent)
    , m_muted(muted)
{
}

void VideoFile::fromXml(const QDomElement& element)
{
    FileMedia::fromXml(element);
    // Only the exact text "true" mutes; "TRUE", "1" or a missing attribute reads as not muted.
    if (!element.isNull())
        m_muted = element.attribute(QStringLiteral("muted")) == QLatin1String("true");
}

void VideoFile::fromJson(const QJsonObject& object)
{
    FileMedia::fromJson(object);
    // Needs a JSON boolean: the text "true" or a missing value gives false. An empty object leaves
    // the flag as it was.
    if (!object.isEmpty())
        m_muted = object.value(QStringLiteral("muted")).toBool(false);
}

QJsonObject VideoFile::toJson() const
{
    QJsonObject object = FileMedia::toJson();
    object.insert(QStringLiteral("muted"), m_muted);
    return object;
}

void VideoFile::toXml(QXmlStreamWriter* writer) const
{
    FileMedia::toXml(writer);
    writer->writeAttribute(QStringLiteral("muted"), m_muted ? QStringLiteral("true") : QStringLiteral("false"));
}

// ---- WebMedia

WebMedia::WebMedia(QObject* parent) : Media(parent) {}

// The type is fixed to TypeWeb here; a web video gets its type from setType() or from the data it
// is read from.
WebMedia::WebMedia(const QString& name, const QString& url, const QString& owner, const QString& ownerId, int status,
                   QObject* parent)
    : Media(name, TypeWeb, status, owner, ownerId, parent)
    , m_url(url)
{
}

void WebMedia::setUrl(const QString& url)
{
    if (update(m_url, url))
        Q_EMIT urlChanged();
}

void WebMedia::fromXml(const QDomElement& element)
{
    Media::fromXml(element);
    if (!element.isNull())
        m_url = element.attribute(QStringLiteral("url"));
}

void WebMedia::fromJson(const QJsonObject& object)
{
    Media::fromJson(object);
    if (!object.isEmpty())
        m_url = object.value(QStringLiteral("url")).toString();
}

QJsonObject WebMedia::toJson() const
{
    QJsonObject object = Media::toJson();
    object.insert(QStringLiteral("url"), m_url);
    return object;
}

void WebMedia::toXml(QXmlStreamWriter* writer) const
{
    Media::toXml(writer);
    // An empty URL is left out, and fromXml() turns the missing attribute back into an empty one.
    writeText(writer, "url", m_url);
}

} // namespace nuvel::media
