/*
 * The setters signal a real change alone, so a binding that writes the same value back ends there
 * instead of looping.
 */
#include "media/storageiteminfo.h"

namespace nuvel {

StorageItemInfo::StorageItemInfo(QObject* parent) : QObject(parent) {}

void StorageItemInfo::setDisplayName(const QString& displayName)
{
    if (displayName == m_displayName)
        return;
    m_displayName = displayName;
    Q_EMIT displayNameChanged();
}

void StorageItemInfo::setRootPath(const QString& rootPath)
{
    if (rootPath == m_rootPath)
        return;
    m_rootPath = rootPath;
    Q_EMIT rootPathChanged();
}

} // namespace nuvel
