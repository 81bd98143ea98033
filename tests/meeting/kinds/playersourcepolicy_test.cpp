// What the receiver's player may open, over real files and links in a
// temporary media folder.
#include "meeting/kinds/playersourcepolicy.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using nuvel::PlayerSourcePolicy;

namespace {

// Each row gives a link, a media folder and what playable() should return. An accepted file comes
// back as its plain path with ".." resolved, an accepted web link in encoded form: "a b.webm"
// becomes "a%20b.webm" and "HTTPS" becomes "https".
TEST(PlayerSourcePolicy, WebLinksAndMediaFilesOnly)
{
    QTemporaryDir root;
    const QString media = root.filePath(QStringLiteral("media"));
    ASSERT_TRUE(QDir().mkpath(media + QStringLiteral("/sub")));
    const QString clip = media + QStringLiteral("/sub/clip.webm");
    const QString outside = root.filePath(QStringLiteral("outside.webm"));
    // The files stay empty. That is enough because the decision rests on where a file is and not
    // on what it holds.
    for (const QString& path : {clip, outside}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Two ways out of the folder: link.webm is itself a link to a file outside, while "up" links
    // to the parent directory, so up/outside.webm has an ordinary last part behind a linked one.
    ASSERT_TRUE(QFile::link(outside, media + QStringLiteral("/link.webm")));
    ASSERT_TRUE(QFile::link(root.path(), media + QStringLiteral("/up")));

    const struct
    {
        QUrl url;
        QString folder;
        QString opened; // empty: refused
    } cases[] = {
        {QUrl(QStringLiteral("http://10.0.0.7:8000/a b.webm")), media, QStringLiteral("http://10.0.0.7:8000/a%20b.webm")},
        {QUrl(QStringLiteral("HTTPS://example.org/v.webm?t=1")), media, QStringLiteral("https://example.org/v.webm?t=1")},
        {QUrl::fromLocalFile(clip), media, clip},
        {QUrl(clip), media, clip},
        {QUrl::fromLocalFile(media + QStringLiteral("/sub/../sub/clip.webm")), media, clip},
        // Refused: other sources, hostless links, files missing, outside or reached through a link.
        {QUrl(QStringLiteral("http:///clip.webm")), media, {}},
        {QUrl(QStringLiteral("avdevice://video=0")), media, {}},
        {QUrl(QStringLiteral("qrc:/x")), media, {}},
        {QUrl(QStringLiteral("v4l2:///dev/video0")), media, {}},
        {QUrl(QStringLiteral("rtsp://10.0.0.7/x")), media, {}},
        {QUrl(QStringLiteral("data:video/webm;base64,AAAA")), media, {}},
        {QUrl::fromLocalFile(media + QStringLiteral("/missing.webm")), media, {}},
        {QUrl::fromLocalFile(outside), media, {}},
        {QUrl::fromLocalFile(media + QStringLiteral("/link.webm")), media, {}},
        {QUrl::fromLocalFile(media + QStringLiteral("/up/outside.webm")), media, {}},
        {QUrl::fromLocalFile(media + QStringLiteral("/../outside.webm")), media, {}},
        {QUrl::fromLocalFile(media), media, {}},
        {QUrl(QStringLiteral("file://server/share/clip.webm")), media, {}},
        {QUrl::fromLocalFile(clip), QString(), {}},
        {QUrl::fromLocalFile(clip), QStringLiteral("media"), {}},
        {QUrl(), media, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.url.toString().toStdString() + " in " + row.folder.toStdString());
        const std::optional<QString> opened = PlayerSourcePolicy::playable(row.url, row.folder);
        // Two checks are needed. value_or() turns a refusal into an empty string, so an accepted
        // but empty result would pass this line and is caught by the next one.
        EXPECT_EQ(opened.value_or(QString()), row.opened);
        EXPECT_EQ(opened.has_value(), !row.opened.isEmpty());
    }
}

} // namespace
