#include "BridgePresence.h"

#include "FileByteLock.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

namespace zelsdk {

std::optional<BridgeClaim> BridgeClaim::Take(int fd, BackplaneImage& image, std::uint32_t pid)
{
    if (!SetByteLock(fd, LockByte::Bridge, F_WRLCK)) {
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
    SetByteLock(fd_, LockByte::Bridge, F_UNLCK);
}

std::optional<std::uint32_t> FindRunningBridge(int fd, BackplaneImage& image)
{
    if (!ByteLockHeldElsewhere(fd, LockByte::Bridge))
        return std::nullopt;
    return Shared(image.bridge.pid).load();
}

} // namespace zelsdk
