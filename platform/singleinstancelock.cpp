/*
 * Takes an exclusive, non-blocking flock on a file and keeps its descriptor open, since closing it
 * gives up the lock. Calling tryLock again while holding it succeeds at once, without looking at
 * the path.
 */
#include "singleinstancelock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

SingleInstanceLock::~SingleInstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

SingleInstanceLock::Result SingleInstanceLock::tryLock(const std::string& path)
{
    if (m_fd >= 0)
        return Result::Locked;
    m_error = 0;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = errno;
        return Result::CannotWrite;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close can change errno; the result below depends on it.
        m_error = errno;
        ::close(fd);
        return m_error == EWOULDBLOCK ? Result::HeldByAnother : Result::CannotWrite;
    }
    m_fd = fd;
    return Result::Locked;
}

} // namespace platform
