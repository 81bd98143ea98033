#pragma once

#include <string>

namespace platform {

// One running instance per lock file: an exclusive flock() held for the life of
// the process. The kernel drops it when the process dies, crash included.
class SingleInstanceLock
{
public:
    enum class Result { Locked, HeldByAnother, CannotWrite };

    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Locked when this process now holds the lock. CannotWrite when the file
    // cannot be opened or created; error() then gives the errno.
    [[nodiscard]] Result tryLock(const std::string& path);
    int error() const { return m_error; }

private:
    int m_fd = -1;
    int m_error = 0;
};

} // namespace platform
