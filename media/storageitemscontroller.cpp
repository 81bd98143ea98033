/*
 * Picks the user's removable volumes out of the mounted ones by their mount path. updateModel
 * empties the model, asks for the current user, and appends an entry for each ready volume that
 * volumeName accepts. An unknown user gives an empty name, which volumeName rejects, so the list
 * stays empty.
 */
#include "media/storageitemscontroller.h"

#include <QStorageInfo>

#include <pwd.h>
#include <unistd.h>

namespace nuvel {

StorageItemsController::StorageItemsController(QObject* parent) : QObject(parent) {}

QString StorageItemsController::currentUser()
{
    const passwd* entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

std::optional<QString> StorageItemsController::volumeName(const QString& rootPath, const QString& user)
{
    // A slash in the name would make the roots below point at another folder.
    if (user.isEmpty() || user.contains(QLatin1Char('/')))
        return std::nullopt;
    const QString roots[] = {QStringLiteral("/media/") + user, QStringLiteral("/run/media/") + user};
    for (const QString& root : roots) {
        // Only volumes inside the user's folder; the folder itself is no volume.
        if (!rootPath.startsWith(root + QLatin1Char('/')))
            continue;
        // For user "ann", "/media/ann/USB" leaves "/USB" and gives "USB"; "/media/ann/" leaves a
        // lone slash and is refused.
        QString name = rootPath.mid(root.size());
        if (name.size() <= 1)
            return std::nullopt;
        name.remove(QLatin1Char('/'));
        return name;
    }
    return std::nullopt;
}

void StorageItemsController::updateModel()
{
    m_model.clear();
    const QString user = currentUser();
    const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    for (const QStorageInfo& volume : volumes) {
        if (!volume.isValid() || !volume.isReady())
            continue;
        const QString root = volume.rootPath();
        const std::optional<QString> name = volumeName(root, user);
        if (!name)
            continue;
        auto* entry = new StorageItemInfo;
        entry->setDisplayName(*name);
        entry->setRootPath(QStringLiteral("file://") + root);
        m_model.append(entry);
    }
}

} // namespace nuvel
