#include "BridgePresence.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

namespace zelsdk {

namespace {

constexpr off_t kBridgeLockByte = 2;

struct flock BridgeLockRange(short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kBridgeLockByte;
    lock.l_len = 1;
    return lock;
}

bool SetBridgeLock(int fd, short type)
{
    struct flock lock = BridgeLockRange(type);
    while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

} // namespace

std::optional<BridgeClaim> BridgeClaim::Take(int fd, BackplaneImage& image, std::uint32_t pid)
{
    if (!SetBridgeLock(fd, F_WRLCK)) {
        if (errno == EACCES)
            errno = EAGAIN;
        return std::nullopt;
    }
    Shared(image.bridge.pid).store(pid);
    return BridgeClaim(fd, image);
}

BridgeClaim::BridgeClaim(BridgeClaim&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), image_(std::exchange(other.image_, nullptr))
{
}

BridgeClaim::~BridgeClaim()
{
    if (fd_ < 0)
        return;
    Shared(image_->bridge.pid).store(0);
    SetBridgeLock(fd_, F_UNLCK);
}

std::optional<std::uint32_t> FindRunningBridge(int fd, BackplaneImage& image)
{
    struct flock lock = BridgeLockRange(F_WRLCK);
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type == F_UNLCK)
        return std::nullopt;
    return Shared(image.bridge.pid).load();
}

} // namespace zelsdk
