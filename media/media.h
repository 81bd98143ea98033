#pragma once

#include <QDomElement>
#include <QJsonObject>
#include <QMetaEnum>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QXmlStreamWriter>

#include <memory>

namespace nuvel::media {

class Media;

// A handle on a media item: reads as null once the item is destroyed, and
// never owns it.
using MediaPtr = QPointer<Media>;

// One shared item of a meeting: a file, a video or a web link. Items are
// made without a parent; whoever takes one from a factory owns it (in the
// program, the list model it is appended to) and everyone else holds a
// MediaPtr. The readers assign fields without change signals.
class Media : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString id READ id NOTIFY idChanged)
    Q_PROPERTY(MediaType type READ mediaType NOTIFY typeChanged)
    Q_PROPERTY(MediaStatus status READ mediaStatus NOTIFY statusChanged)
    Q_PROPERTY(MediaError error READ mediaError NOTIFY errorChanged)
    Q_PROPERTY(QString displayableName READ name NOTIFY nameChanged)
    Q_PROPERTY(QString owner READ owner NOTIFY ownerChanged)
    Q_PROPERTY(QString ownerId READ ownerId NOTIFY ownerIdChanged)
    Q_PROPERTY(QString sequence READ sequence NOTIFY sequenceChanged)
    Q_PROPERTY(bool isDownloading READ downloading NOTIFY downloadingChanged)
    Q_PROPERTY(bool isCanceling READ canceling NOTIFY cancelingChanged)
public:
    enum MediaType {
        TypeUnkown = 0,
        TypeVideo = 1,
        TypeAudio = 2,
        TypeWeb = 3,
        TypeImage = 4,
        TypeDocument = 5,
        TypePDF = 6,
        TypeZip = 7,
        TypeWebVideo = 8
    };
    Q_ENUM(MediaType)
    enum MediaStatus {
        StatusUnkown = 0,
        StatusError = 1,
        StatusUploading = 2,
        StatusReady = 3,
        StatusPlaying = 4,
        StatusPaused = 5
    };
    Q_ENUM(MediaStatus)
    enum MediaError {
        ErrorUnknown = 0,
        NoSpace = 1,
        UploadCanceled = 2,
        UploadFailed = 3,
        WrongMedia = 4,
        CannotBeOpened = 5,
        MediaDoNotExist = 6,
        AnotherUploadInProgress = 7,
        InvalidSize = 8
    };
    Q_ENUM(MediaError)

    // Peers send these as numbers: a code the enumeration lacks reads as `unknown`
    // (the number itself is kept, and sent back as it came).
    template <typename Enum> static Enum fromCode(int code, Enum unknown)
    {
        return QMetaEnum::fromType<Enum>().valueToKey(code) ? static_cast<Enum>(code) : unknown;
    }

    explicit Media(QObject* parent = nullptr);
    Media(const QString& name, int type, int status, const QString& owner, const QString& ownerId,
          QObject* parent = nullptr);
    ~Media() override;

    // Items alive in the process, of every class.
    static int liveCount();
    // Shared ownership of a new item without an owner; null stays null.
    static std::shared_ptr<Media> owned(const MediaPtr& media);

    QString id() const { return m_id; }
    int type() const { return m_type; }
    int status() const { return m_status; }
    int error() const { return m_error; }
    QString name() const { return m_name; }
    QString file() const { return m_file; }
    QString owner() const { return m_owner; }
    QString ownerId() const { return m_ownerId; }
    QString sequence() const { return m_sequence; }
    bool downloading() const { return m_downloading; }
    bool canceling() const { return m_canceling; }

    void setId(const QString& id);
    void setName(const QString& name);
    void setType(int type);
    void setStatus(int status);
    void setError(int error);
    void setOwner(const QString& owner);
    void setOwnerId(const QString& ownerId);
    void setSequence(const QString& sequence);
    void setDownloading(bool downloading);
    void setCanceling(bool canceling);
    // The transfer's file name: bookkeeping only, no signal.
    void setFile(const QString& file);

    virtual void fromXml(const QDomElement& element);
    virtual void fromJson(const QJsonObject& object);
    virtual QJsonObject toJson() const;
    // Writes the attributes into the element the writer has open.
    virtual void toXml(QXmlStreamWriter* writer) const;

    // A new item of the class the "type" selects; the caller owns it.
    static MediaPtr createFromXml(const QDomElement& element);
    static MediaPtr createFromJson(const QJsonObject& object);
    // The item as one "media" element.
    void writeElement(QXmlStreamWriter* writer) const;
    static int typeFromFileName(const QString& fileName);

Q_SIGNALS:
    void idChanged();
    void typeChanged();
    void statusChanged();
    void errorChanged();
    void nameChanged();
    void ownerChanged();
    void ownerIdChanged();
    void downloadingChanged();
    void sequenceChanged();
    void cancelingChanged();

private:
    MediaType mediaType() const { return fromCode(m_type, TypeUnkown); }
    MediaStatus mediaStatus() const { return fromCode(m_status, StatusUnkown); }
    MediaError mediaError() const { return fromCode(m_error, ErrorUnknown); }

    QString m_id;
    int m_type = TypeUnkown;
    int m_status = StatusUnkown;
    int m_error = ErrorUnknown;
    QString m_name;
    QString m_file;
    QString m_owner;
    QString m_ownerId;
    QString m_sequence;
    bool m_downloading = false;
    bool m_canceling = false;
};

class FileMedia : public Media
{
    Q_OBJECT
    Q_PROPERTY(uint filesize READ filesize NOTIFY filesizeChanged)
    Q_PROPERTY(QString localUrl READ localUrl WRITE setLocalUrl NOTIFY localUrlChanged)
public:
    explicit FileMedia(QObject* parent = nullptr);
    FileMedia(const QString& name, uint fileSize, const QString& owner, const QString& ownerId, int type, int status,
              QObject* parent = nullptr);

    qint64 fileSize() const { return m_fileSize; }
    uint filesize() const { return static_cast<uint>(m_fileSize); }
    QString localUrl() const { return m_localUrl; }
    void setFileSize(uint fileSize);
    void setLocalUrl(const QString& localUrl);

    void fromXml(const QDomElement& element) override;
    void fromJson(const QJsonObject& object) override;
    QJsonObject toJson() const override;
    void toXml(QXmlStreamWriter* writer) const override;

Q_SIGNALS:
    void filesizeChanged();
    void localUrlChanged();

private:
    qint64 m_fileSize = 0;
    QString m_localUrl;
};

class VideoFile : public FileMedia
{
    Q_OBJECT
    Q_PROPERTY(bool muted READ muted NOTIFY mutedChanged)
public:
    explicit VideoFile(QObject* parent = nullptr);
    VideoFile(const QString& name, uint fileSize, const QString& owner, const QString& ownerId, bool muted, int status,
              QObject* parent = nullptr);

    bool muted() const { return m_muted; }

    void fromXml(const QDomElement& element) override;
    void fromJson(const QJsonObject& object) override;
    QJsonObject toJson() const override;
    void toXml(QXmlStreamWriter* writer) const override;

Q_SIGNALS:
    void mutedChanged();

private:
    bool m_muted = false;
};

class WebMedia : public Media
{
    Q_OBJECT
    Q_PROPERTY(QString url READ url NOTIFY urlChanged)
public:
    explicit WebMedia(QObject* parent = nullptr);
    WebMedia(const QString& name, const QString& url, const QString& owner, const QString& ownerId, int status,
             QObject* parent = nullptr);

    QString url() const { return m_url; }
    void setUrl(const QString& url);

    void fromXml(const QDomElement& element) override;
    void fromJson(const QJsonObject& object) override;
    QJsonObject toJson() const override;
    void toXml(QXmlStreamWriter* writer) const override;

Q_SIGNALS:
    void urlChanged();

private:
    QString m_url;
};

// A web video with its description; no item of this class is made yet.
class VideoLinkMedia : public WebMedia
{
    Q_OBJECT
    Q_PROPERTY(QString description READ description NOTIFY descriptionChanged)
    Q_PROPERTY(int duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(QString thumbnailPath READ thumbnailPath NOTIFY thumbnailPathChanged)
public:
    using WebMedia::WebMedia;

    QString description() const { return m_description; }
    int duration() const { return m_duration; }
    QString thumbnailPath() const { return m_thumbnailPath; }

Q_SIGNALS:
    void descriptionChanged();
    void durationChanged();
    void thumbnailPathChanged();

private:
    QString m_description;
    int m_duration = 0;
    QString m_thumbnailPath;
};

} // namespace nuvel::media

Q_DECLARE_METATYPE(nuvel::media::MediaPtr)
