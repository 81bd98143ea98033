/*
 * Keeps one process-wide switch list and searches it afresh on each windowed() call, so a new list
 * takes effect at once.
 */
#include "app/core/argumentmanager.h"

namespace nuvel {

ArgumentManager* ArgumentManager::instance()
{
    static ArgumentManager manager;
    return &manager;
}

void ArgumentManager::setArguments(const QStringList& newArguments)
{
    if (arguments != newArguments)
        arguments = newArguments;
    // Sent even when the list did not change.
    Q_EMIT windowedChanged();
}

bool ArgumentManager::windowed() const
{
    return arguments.contains(QStringLiteral("-w"), Qt::CaseSensitive);
}

} // namespace nuvel
