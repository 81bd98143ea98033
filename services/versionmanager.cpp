#include "versionmanager.h"

namespace nuvel {

VersionManager* VersionManager::instance()
{
    static VersionManager manager;
    return &manager;
}

VersionManager::VersionManager()
    : m_currentVersion(QStringLiteral("2.25.0"))
    , m_codeHash(QStringLiteral("8daca757414548ba087bb60bc735b4b012bdf946"))
    , m_buildNumber(27456)
{
}

} // namespace nuvel
