#pragma once

#include "media/storageitemslistmodel.h"

#include <QObject>
#include <QString>

#include <optional>

namespace nuvel {

// Lists the mounted removable volumes for the file browser: those whose root
// lies in a folder of the user's own removable mount points, where the desktop's
// disk service mounts them (/media/<user>/ and /run/media/<user>/). GUI thread.
class StorageItemsController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(nuvel::StorageItemsListModel* storageItems READ storageItems NOTIFY storageItemsChanged)
public:
    explicit StorageItemsController(QObject* parent = nullptr);

    StorageItemsListModel* storageItems() { return &m_model; }

    // Rebuilds the list from the mounted volumes.
    Q_INVOKABLE void updateModel();

    // The shown name of a volume mounted at rootPath for user, or nothing when
    // the volume is not a removable one.
    static std::optional<QString> volumeName(const QString& rootPath, const QString& user);
    // The name of the user the program runs as.
    static QString currentUser();

Q_SIGNALS:
    void storageItemsChanged();

private:
    StorageItemsListModel m_model;
};

} // namespace nuvel
