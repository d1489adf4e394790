#include "AdminLock.h"

#include <fcntl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace zelsdk {

namespace {

// How often a waiter tries again. The kernel's blocking wait cannot be given
// a deadline without a timer signal, which a library must not take from its
// program; a change is over in microseconds, so polling costs a waiter at
// most this much.
constexpr std::chrono::milliseconds kRetryInterval{5};

// One attempt without waiting; false with errno set when it was not taken.
bool TrySetLock(int fd, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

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
    while (!TrySetLock(fd, F_WRLCK)) {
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
        TrySetLock(fd_, F_UNLCK);
    fd_ = -1;
}

} // namespace zelsdk
