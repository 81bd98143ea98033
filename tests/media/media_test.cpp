// Media items in their two forms: the class each form selects, which fields
// travel, and the number rules of each form.
#include "media/media.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QJsonDocument>
#include <QSignalSpy>

#include <memory>

using namespace nuvel::media;

namespace {

std::unique_ptr<Media> fromXml(const QString& element)
{
    QDomDocument document;
    EXPECT_TRUE(document.setContent(element));
    return std::unique_ptr<Media>(Media::createFromXml(document.documentElement()).data());
}

std::unique_ptr<Media> fromJson(const QByteArray& json)
{
    return std::unique_ptr<Media>(Media::createFromJson(QJsonDocument::fromJson(json).object()).data());
}

QDomElement written(const Media& media)
{
    QString out;
    QXmlStreamWriter writer(&out);
    media.writeElement(&writer);
    QDomDocument document;
    EXPECT_TRUE(document.setContent(out));
    return document.documentElement();
}

qint64 fileSize(const Media& media)
{
    return qobject_cast<const FileMedia*>(&media)->fileSize();
}

TEST(MediaItem, TheTypeChoosesTheClassInBothForms)
{
    struct Case
    {
        const char* xml;
        const char* json;
        const char* className;
        int type;
    };
    const Case cases[] = {
        {"<media type='1'/>", R"({"type": 1})", "nuvel::media::VideoFile", 1},
        {"<media type='3'/>", R"({"type": 3})", "nuvel::media::WebMedia", 3},
        {"<media type='8'/>", R"({"type": 8})", "nuvel::media::WebMedia", 8},
        {"<media type='9'/>", R"({"type": 9})", "nuvel::media::FileMedia", 9},
        {"<media type='x'/>", R"({"type": "1"})", "nuvel::media::FileMedia", 0},
        {"<media/>", R"({"type": 1.5})", "nuvel::media::FileMedia", 0},
    };
    for (const Case& c : cases) {
        const auto xml = fromXml(c.xml);
        EXPECT_STREQ(xml->metaObject()->className(), c.className) << c.xml;
        EXPECT_EQ(xml->type(), c.type) << c.xml;
        const auto json = fromJson(c.json);
        EXPECT_STREQ(json->metaObject()->className(), c.className) << c.json;
        EXPECT_EQ(json->type(), c.type) << c.json;
    }
    const std::unique_ptr<Media> empty(Media::createFromJson(QJsonObject()).data());
    EXPECT_STREQ(empty->metaObject()->className(), "nuvel::media::FileMedia");
    const std::unique_ptr<Media> null(Media::createFromXml(QDomElement()).data());
    EXPECT_EQ(null->type(), 0);
}

TEST(MediaItem, WritersSendWebVideosAsLinksAndErrorsOnlyInXml)
{
    WebMedia web(QStringLiteral("Clip"), QStringLiteral("https://v.invalid/1"), QString(), QStringLiteral("uid-1"),
                 Media::StatusError);
    web.setType(Media::TypeWebVideo);
    web.setError(Media::CannotBeOpened);
    const QDomElement element = written(web);
    EXPECT_EQ(element.attribute("type"), "3");
    EXPECT_EQ(element.attribute("errorCode"), "5");
    EXPECT_FALSE(element.hasAttribute("owner"));
    EXPECT_EQ(fromXml(QStringLiteral("<media type='3' status='1' errorCode='5'/>"))->error(), 5);
    EXPECT_EQ(fromXml(QStringLiteral("<media type='3' status='3' errorCode='5'/>"))->error(), 0);

    const QJsonObject json = web.toJson();
    EXPECT_EQ(json.value("type").toInt(), 3);
    EXPECT_FALSE(json.contains("errorCode"));
    EXPECT_EQ(json.value("owner"), QJsonValue(QString()));
    const std::unique_ptr<Media> back(Media::createFromJson(json).data());
    EXPECT_EQ(back->error(), 0);
    EXPECT_EQ(back->type(), 3);
    EXPECT_EQ(qobject_cast<WebMedia*>(back.get())->url(), "https://v.invalid/1");
}

// Sizes read whole, 64-bit, in both forms; what is not a size reads as 0.
TEST(MediaItem, FileSizesReadWholeInBothForms)
{
    struct Case
    {
        qint64 size;
        qint64 fromXml;
        qint64 fromJson;
    };
    const Case cases[] = {{5000000000LL, 5000000000LL, 5000000000LL},
                          {3000000000LL, 3000000000LL, 3000000000LL},
                          {2147483648LL, 2147483648LL, 2147483648LL},
                          {1234, 1234, 1234},
                          {-1, 0, -1}};
    for (const Case& c : cases) {
        const auto xml = fromXml(QStringLiteral("<media type='6' fileSize='%1'/>").arg(c.size));
        EXPECT_EQ(fileSize(*xml), c.fromXml) << c.size;
        const auto json = fromJson(QStringLiteral(R"({"type": 6, "fileSize": %1})").arg(c.size).toUtf8());
        EXPECT_EQ(fileSize(*json), c.fromJson) << c.size;
    }
    EXPECT_EQ(fileSize(*fromJson(R"({"type": 6, "fileSize": 1e300})")), 0);
    EXPECT_EQ(fileSize(*fromJson(R"({"type": 6, "fileSize": 12.5})")), 0);
    EXPECT_EQ(fileSize(*fromXml(QStringLiteral("<media type='6' fileSize='99999999999999999999'/>"))), 0);

    // Written whole in both forms.
    const auto big = fromJson(R"({"type": 6})");
    auto* file = qobject_cast<FileMedia*>(big.get());
    QDomDocument document;
    document.setContent(QStringLiteral("<media type='6' fileSize='4294967295'/>"));
    file->fromXml(document.documentElement());
    EXPECT_EQ(written(*file).attribute("fileSize"), "4294967295");
    EXPECT_EQ(file->toJson().value("fileSize").toDouble(), 4294967295.0);
    EXPECT_EQ(file->filesize(), 4294967295u);

    EXPECT_FALSE(qobject_cast<VideoFile*>(fromXml(QStringLiteral("<media type='1' muted='TRUE'/>")).get())->muted());
    EXPECT_TRUE(qobject_cast<VideoFile*>(fromXml(QStringLiteral("<media type='1' muted='true'/>")).get())->muted());
}

TEST(MediaItem, TypeFromFileName)
{
    const std::pair<const char*, int> cases[] = {
        {"Report.PDF", Media::TypePDF}, {"archive.tar.zip", Media::TypeZip}, {"mp4", Media::TypeVideo},
        {"name.", Media::TypeUnkown},   {"", Media::TypeUnkown},             {"song.WAV", Media::TypeAudio},
        {"x.pptm", Media::TypeDocument}, {"photo.jpeg", Media::TypeImage},   {"clip.webm", Media::TypeUnkown},
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(Media::typeFromFileName(QString::fromUtf8(name)), type) << name;
}

TEST(MediaItem, SettersSignalOnlyChanges)
{
    FileMedia file;
    QSignalSpy status(&file, &Media::statusChanged);
    QSignalSpy size(&file, &FileMedia::filesizeChanged);
    file.setStatus(Media::StatusReady);
    file.setStatus(Media::StatusReady);
    file.setFileSize(10);
    file.setFileSize(10);
    EXPECT_EQ(status.count(), 1);
    EXPECT_EQ(size.count(), 1);
    EXPECT_EQ(file.property("status").toInt(), int(Media::StatusReady));

    // A handle outlives nothing: it reads null once the item is gone.
    MediaPtr handle;
    {
        WebMedia web;
        handle = &web;
        EXPECT_FALSE(handle.isNull());
    }
    EXPECT_TRUE(handle.isNull());
}

} // namespace
