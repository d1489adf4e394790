#include "AdminLock.h"

#include <fcntl.h>
#include <time.h>

#include <cerrno>
#include <utility>

namespace zelsdk {

namespace {

bool SetLock(int fd, short type, int command)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    while (::fcntl(fd, command, &lock) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

} // namespace

std::optional<AdminLock> AdminLock::Acquire(int fd)
{
    if (!SetLock(fd, F_WRLCK, F_OFD_SETLKW))
        return std::nullopt;
    return AdminLock(fd);
}

std::optional<AdminLock> AdminLock::AcquireWithin(int fd, std::chrono::milliseconds limit)
{
    // Holders keep the lock for a few system calls, so polling it often
    // costs little and finds it free soon after it is released.
    constexpr struct timespec kRetryPause {
        0, 1000000L
    };
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!SetLock(fd, F_WRLCK, F_OFD_SETLK)) {
        if ((errno != EAGAIN && errno != EACCES) || std::chrono::steady_clock::now() >= deadline) {
            if (errno == EACCES)
                errno = EAGAIN;
            return std::nullopt;
        }
        nanosleep(&kRetryPause, nullptr);
    }
    return AdminLock(fd);
}

AdminLock::AdminLock(AdminLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

AdminLock& AdminLock::operator=(AdminLock&& other) noexcept
{
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

AdminLock::~AdminLock()
{
    Release();
}

void AdminLock::Release()
{
    if (fd_ >= 0)
        SetLock(fd_, F_UNLCK, F_OFD_SETLK);
    fd_ = -1;
}

} // namespace zelsdk
