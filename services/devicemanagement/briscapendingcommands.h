#pragma once

#include <QString>

#include <array>
#include <optional>

namespace nuvel {

// The device-management commands in progress: at most one per kind, each
// kept with the addresses its answer goes to. A kind in progress refuses a
// second command of that kind, so the first is answered exactly once and
// nothing ever waits for the first to finish.
class BriscaPendingCommands
{
public:
    enum class Kind { GetDeviceInfo, SetDeviceInfo, AddDeviceRequest, AddDeviceConfirmation, Update, Count };

    struct Answer
    {
        QString id;
        QString from; // the command's "to"
        QString to;   // the command's "from"
    };

    // Records a command of the kind; false, and nothing changes, while one is in progress.
    [[nodiscard]] bool record(Kind kind, const QString& id, const QString& commandFrom, const QString& commandTo);
    bool inProgress(Kind kind) const { return slot(kind).has_value(); }
    // Ends the command in progress and gives its answer's addresses; nothing when none is.
    std::optional<Answer> take(Kind kind);

private:
    std::optional<Answer>& slot(Kind kind) { return m_pending[size_t(kind)]; }
    const std::optional<Answer>& slot(Kind kind) const { return m_pending[size_t(kind)]; }

    std::array<std::optional<Answer>, size_t(Kind::Count)> m_pending;
};

} // namespace nuvel
