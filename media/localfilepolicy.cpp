/*
 * Decides whether a path may be shared by comparing it with lists of protected folders and files.
 * The lists hold paths as given; refuses() resolves both sides to canonical form at the time of
 * each check and compares the texts.
 */
#include "media/localfilepolicy.h"

#include "app/core/appenvironment.h"
#include "app/core/settingsmanager.h"

#include <QFileInfo>

namespace nuvel::media {
namespace {

QString canonical(const QString& path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

} // namespace

LocalFilePolicy LocalFilePolicy::fromEnvironment()
{
    const AppEnvironment* environment = AppEnvironment::instance();
    LocalFilePolicy policy;
    policy.protectFolder(environment->dataFolder().absolutePath());
    policy.protectFolder(SettingsManager::instance()->storeFolderPath());
    policy.protectFolder(environment->certificateFolder());
    policy.protectFile(environment->serverKeyPath());
    return policy;
}

// Folders and files that do not exist yet protect nothing until they do, so
// the raw path is kept and resolved at each check.
void LocalFilePolicy::protectFolder(const QString& folder)
{
    if (!folder.isEmpty())
        m_folders << folder;
}

void LocalFilePolicy::protectFile(const QString& file)
{
    if (!file.isEmpty())
        m_files << file;
}

bool LocalFilePolicy::refuses(const QString& path) const
{
    const QString target = canonical(path);
    if (target.isEmpty())
        return true;
    for (const QString& folder : m_folders) {
        const QString root = canonical(folder);
        if (root.isEmpty())
            continue;
        // The added slash keeps siblings apart: "/srv/data" covers "/srv/data/a" but not
        // "/srv/database". The root "/" already ends in one, and a second would match nothing.
        if (target == root || target.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/')))
            return true;
    }
    for (const QString& file : m_files) {
        // target is not empty here, so a protected file that does not exist, whose canonical path
        // is empty, cannot match.
        if (target == canonical(file))
            return true;
    }
    return false;
}

} // namespace nuvel::media
