#include "AdminLock.h"

#include "FileByteLock.h"

#include <fcntl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace backplane {

namespace {

// How often a waiter tries again. The kernel's blocking wait cannot be given
// a deadline without a timer signal, which a library must not take from its
// program; a change is over in microseconds, so polling costs a waiter at
// most this much.
constexpr std::chrono::milliseconds kRetryInterval{5};

bool HeldByAnother(int error)
{
    return error == EAGAIN || error == EACCES;
}

void Pause(std::chrono::nanoseconds length)
{
    struct timespec pause {
        static_cast<time_t>(length.count() / 1000000000), static_cast<long>(length.count() % 1000000000)
    };
    ::nanosleep(&pause, nullptr);
}

} // namespace

std::optional<AdminLock> AdminLock::Acquire(int fd)
{
    return AcquireWithin(fd, kAdminLockPatience);
}

std::optional<AdminLock> AdminLock::AcquireWithin(int fd, std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    while (!SetByteLock(fd, LockByte::Admin, F_WRLCK)) {
        if (!HeldByAnother(errno))
            return std::nullopt;
        const Clock::duration left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            errno = EWOULDBLOCK;
            return std::nullopt;
        }
        Pause(std::min<Clock::duration>(left, kRetryInterval));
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
        SetByteLock(fd_, LockByte::Admin, F_UNLCK);
    fd_ = -1;
}

} // namespace backplane
