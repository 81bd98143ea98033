/*
 * Compares paths in canonical form, so that symbolic links and ".." are resolved before a file
 * counts as inside a folder, or a folder as the configured one.
 */
#include "media/mediafolder.h"

#include "app/core/appenvironment.h"

#include <QDir>
#include <QFileInfo>

namespace nuvel::media {

QString MediaFolder::inside(const QString& folder, const QString& path)
{
    if (folder.isEmpty() || path.isEmpty() || !QDir::isAbsolutePath(folder))
        return QString();
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The added slash keeps sibling folders out: with root /data/media, /data/media2/a.png fails
    // and /data/media/a.png passes. The folder itself fails as well, and so does a path that does
    // not exist, since its canonical path is empty.
    if (root.isEmpty() || canonical.isEmpty() || !canonical.startsWith(root + QLatin1Char('/')))
        return QString();
    return canonical;
}

namespace {

// A folder that does not exist yet compares by its cleaned absolute path.
QString comparable(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : canonical;
}

} // namespace

bool MediaFolder::isConfiguredFolder(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    const AppEnvironment* environment = AppEnvironment::instance();
    // Before the environment is set up the folder is the relative ".": nothing matches.
    const QDir configured = environment->mediaFolder();
    const QString canonical = comparable(path);
    if (!configured.isAbsolute() || canonical != comparable(configured.path()))
        return false;
    // The configured folder may itself be set to one of these, so the match above is not enough to
    // allow a wipe.
    const QString refused[] = {QDir::rootPath(), comparable(QDir::homePath()),
                               comparable(environment->dataFolder().absolutePath())};
    for (const QString& other : refused) {
        if (canonical == other)
            return false;
    }
    return true;
}

} // namespace nuvel::media
