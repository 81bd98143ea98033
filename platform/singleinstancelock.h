#pragma once

#include <string>

namespace platform {

// One running instance per lock file: an exclusive flock() held for the life of
// the process. The kernel drops it when the process dies, crash included.
class SingleInstanceLock
{
public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when this process now holds the lock; false when another one does
    // or the file cannot be opened.
    [[nodiscard]] bool tryLock(const std::string& path);

private:
    int m_fd = -1;
};

} // namespace platform
