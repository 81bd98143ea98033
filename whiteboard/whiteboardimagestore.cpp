/*
 * Keeps picture files on disk under a shape's uuid and decides which paths and pictures are
 * acceptable. Everything about the private folder goes through folder(), which resolves and, if
 * needed, creates it on each call; pathFor() builds on it, and copyIn() and removeFor() build on
 * pathFor(). An empty string stands for failure and is passed on, so no file operation runs on a
 * half-built path.
 */
#include "whiteboard/whiteboardimagestore.h"

#include "app/core/appenvironment.h"
#include "whiteboard/whiteboardlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

namespace {

// Canonical paths resolve links and "..", and are empty for a file that does not exist, so such a
// path is refused. The added slash keeps siblings out: "/d/whiteboard-images-2/a" does not start
// with "/d/whiteboard-images/".
bool insideFolder(const QString& path, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !root.isEmpty() && !canonical.isEmpty() && canonical.startsWith(root + QLatin1Char('/'));
}

} // namespace

QString WhiteboardImageStore::folder()
{
    // Set only once the folder exists, so a call that fails earlier leaves the emptying to a later
    // one.
    static bool emptied = false;
    const QDir data = nuvel::AppEnvironment::instance()->dataFolder();
    if (data.path().isEmpty() || !data.isAbsolute())
        return QString();
    const QString path = data.absoluteFilePath(QStringLiteral("whiteboard-images"));
    QDir dir(path);
    if (!dir.exists() && !QDir().mkpath(path)) {
        WB_WARN << "Error creating " << path;
        return QString();
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!emptied) {
        // Pictures of an earlier run belong to boards that are gone.
        emptied = true;
        const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& entry : entries)
            dir.remove(entry);
    }
    return dir.absolutePath();
}

QString WhiteboardImageStore::pathFor(const QUuid& uuid)
{
    const QString root = folder();
    if (root.isEmpty())
        return QString();
    return root + QLatin1Char('/') + uuid.toString(QUuid::WithoutBraces);
}

bool WhiteboardImageStore::isInPrivateFolder(const QString& path)
{
    return insideFolder(path, folder());
}

bool WhiteboardImageStore::isAllowedPath(const QString& path)
{
    const QDir media = nuvel::AppEnvironment::instance()->mediaFolder();
    // A relative media folder would be resolved against the working directory, so it is not
    // considered.
    return (media.isAbsolute() && insideFolder(path, media.path())) || isInPrivateFolder(path);
}

bool WhiteboardImageStore::withinBounds(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxImageBytes) {
        WB_WARN << "image file missing or over" << kMaxImageBytes << "bytes:" << path;
        return false;
    }
    QImageReader reader(path);
    // Taken without decoding the pixels; a format that cannot tell its size is refused.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxImageSide || size.height() > kMaxImageSide) {
        WB_WARN << "image size" << size << "not readable or over" << kMaxImageSide << "pixels a side:" << path;
        return false;
    }
    return true;
}

QString WhiteboardImageStore::copyIn(const QString& path, const QUuid& uuid)
{
    const QString target = pathFor(uuid);
    if (target.isEmpty() || !withinBounds(path))
        return QString();
    QFile source(path);
    // Writes to a temporary file that commit() renames, so a failed copy leaves an earlier picture
    // under this uuid intact.
    QSaveFile copy(target);
    if (!source.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly)) {
        WB_WARN << "cannot copy" << path << "to" << target;
        return QString();
    }
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        // An empty chunk before the end of the file is a read error.
        if (chunk.isEmpty() || copy.write(chunk) != chunk.size()) {
            // Makes commit() below fail, which leads to the shared log line and empty result.
            copy.cancelWriting();
            break;
        }
    }
    if (!copy.commit()) {
        WB_WARN << "cannot copy" << path << "to" << target;
        return QString();
    }
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return target;
}

void WhiteboardImageStore::removeFor(const QUuid& uuid)
{
    const QString path = pathFor(uuid);
    if (!path.isEmpty())
        QFile::remove(path);
}
