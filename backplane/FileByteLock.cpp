/*
 * Turns a LockByte into a one-byte range of the file and asks the kernel for an
 * open-file-description lock on it. A HeldByteLock gives its byte back when destroyed.
 */
#include "FileByteLock.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

namespace backplane {

namespace {

struct flock ByteRange(LockByte byte, short type)
{
    // Zeroed because these locks need l_pid to be 0; the kernel refuses another value with EINVAL.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(byte);
    lock.l_len = 1;
    return lock;
}

} // namespace

bool SetByteLock(int fd, LockByte byte, short type)
{
    struct flock lock = ByteRange(byte, type);
    while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool ByteLockHeldElsewhere(int fd, LockByte byte)
{
    // A write lock conflicts with read and write locks alike, so either kind is found. A failed
    // query counts as not held.
    struct flock lock = ByteRange(byte, F_WRLCK);
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

std::optional<HeldByteLock> HeldByteLock::Take(int fd, LockByte byte)
{
    if (!SetByteLock(fd, byte, F_WRLCK)) {
        if (errno == EACCES)
            errno = EAGAIN;
        return std::nullopt;
    }
    return HeldByteLock(fd, byte);
}

// The source is left with -1, so one destructor unlocks the byte.
HeldByteLock::HeldByteLock(HeldByteLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)), byte_(other.byte_) {}

HeldByteLock::~HeldByteLock()
{
    if (fd_ >= 0)
        SetByteLock(fd_, byte_, F_UNLCK);
}

} // namespace backplane
