#include "RunClaim.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

namespace backplane {

namespace {

// Far beyond the file and the byte locks at its start (FileByteLock.h), and
// each slot's range longer than any pid plus one.
constexpr off_t kClaimsStart = off_t{1} << 40;
constexpr off_t kClaimSpan = off_t{1} << 32;

struct flock ClaimRange(int slot, short type, off_t length)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kClaimsStart + slot * kClaimSpan;
    lock.l_len = length;
    return lock;
}

bool SetClaim(int fd, int slot, short type, std::uint32_t pid)
{
    struct flock lock = ClaimRange(slot, type, off_t{pid} + 1);
    while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// The pid whose claim holds the slot, from the length of its lock; 0 when
// none does.
std::uint32_t Holder(int fd, int slot)
{
    struct flock lock = ClaimRange(slot, F_WRLCK, 1);
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type == F_UNLCK || lock.l_len < 1)
        return 0;
    return static_cast<std::uint32_t>(lock.l_len - 1);
}

} // namespace

std::optional<RunClaim> RunClaim::Take(int fd, const std::vector<int>& slots, std::uint32_t pid, ClaimedSlot& held)
{
    RunClaim claim(fd, pid);
    for (int slot : slots) {
        if (!SetClaim(fd, slot, F_WRLCK, pid)) {
            if (errno != EAGAIN && errno != EACCES)
                return std::nullopt;
            held = ClaimedSlot{slot, Holder(fd, slot)};
            errno = EAGAIN;
            return std::nullopt;
        }
        claim.slots_.push_back(slot);
    }
    return claim;
}

RunClaim::RunClaim(RunClaim&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pid_(other.pid_), slots_(std::move(other.slots_))
{
}

RunClaim::~RunClaim()
{
    if (fd_ < 0)
        return;
    int error = errno;
    for (int slot : slots_)
        SetClaim(fd_, slot, F_UNLCK, pid_);
    errno = error;
}

} // namespace backplane
