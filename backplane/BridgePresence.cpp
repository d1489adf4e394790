/*
 * Marks a bridge as running by a byte lock on the file, with its pid in the shared image; the lock
 * decides, the pid only informs.
 */
#include "BridgePresence.h"

#include "BackplaneImage.h"
#include "FileByteLock.h"

#include <utility>

namespace backplane {

std::optional<BridgeClaim> BridgeClaim::Take(int fd, BackplaneImage& image, std::uint32_t pid)
{
    std::optional<HeldByteLock> lock = HeldByteLock::Take(fd, LockByte::Bridge);
    if (!lock)
        return std::nullopt;
    // Stored only once the lock is held, so a failed claim leaves the holder's pid alone.
    Shared(image.bridge.pid).store(pid);
    return BridgeClaim(std::move(*lock), image);
}

BridgeClaim::BridgeClaim(HeldByteLock lock, BackplaneImage& image)
    : lock_(std::make_unique<HeldByteLock>(std::move(lock))), image_(&image)
{
}

// Moving empties the other's lock_, so its destructor leaves the pid in place.
BridgeClaim::BridgeClaim(BridgeClaim&& other) noexcept = default;

// The lock goes after the body, with the member.
BridgeClaim::~BridgeClaim()
{
    if (lock_ != nullptr)
        Shared(image_->bridge.pid).store(0);
}

std::optional<std::uint32_t> FindRunningBridge(int fd, BackplaneImage& image)
{
    if (!ByteLockHeldElsewhere(fd, LockByte::Bridge))
        return std::nullopt;
    // May still read 0 just after the lock is taken.
    return Shared(image.bridge.pid).load();
}

} // namespace backplane
