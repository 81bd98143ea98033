/*
 * Gives the platform update checkers their common base, with the configuration singleton at hand.
 */
#include "services/updatechecker.h"

#include "app/core/appconfigurationmanager.h"

namespace nuvel {

UpdateChecker::UpdateChecker(QObject* parent)
    : QObject(parent)
    , m_config(AppConfigurationManager::instance())
{
}

UpdateChecker::~UpdateChecker() = default;

} // namespace nuvel
