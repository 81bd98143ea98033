/*
 * Fills and empties one optional slot per command kind.
 */
#include "services/devicemanagement/briscapendingcommands.h"

namespace nuvel {

bool BriscaPendingCommands::record(Kind kind, const QString& id, const QString& commandFrom, const QString& commandTo)
{
    if (inProgress(kind))
        return false;
    slot(kind) = Answer {id, commandTo, commandFrom};
    return true;
}

std::optional<BriscaPendingCommands::Answer> BriscaPendingCommands::take(Kind kind)
{
    std::optional<Answer> answer;
    // Swapping with an empty optional clears the slot; a plain move would leave it engaged.
    answer.swap(slot(kind));
    return answer;
}

} // namespace nuvel
