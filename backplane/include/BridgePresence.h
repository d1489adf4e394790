#pragma once

// One zelbridge per backplane, and how others see it. The bridge takes an
// open-file-description lock on byte 2 of the backplane file (the admin
// lock has byte 0, the Modbus server byte 1) for as long as it runs and
// records its pid. The kernel drops the lock when the bridge exits or is
// killed, so a bridge counts as running only while its lock is held; a
// bridge started after one died takes the lock and the slots it left.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace backplane {

struct BackplaneImage;
class HeldByteLock;

class BridgeClaim {
public:
    // Takes the bridge lock on the open backplane file fd without waiting
    // and records pid as the bridge's. nullopt when another bridge holds it
    // (errno EAGAIN) or the lock cannot be had (errno says why).
    static std::optional<BridgeClaim> Take(int fd, BackplaneImage& image, std::uint32_t pid);

    BridgeClaim(BridgeClaim&& other) noexcept;
    BridgeClaim& operator=(BridgeClaim&& other) = delete;
    BridgeClaim(const BridgeClaim&) = delete;
    BridgeClaim& operator=(const BridgeClaim&) = delete;
    // Clears the pid, then gives the lock up.
    ~BridgeClaim();

private:
    BridgeClaim(HeldByteLock lock, BackplaneImage& image);

    std::unique_ptr<HeldByteLock> lock_; // nullptr once moved from
    BackplaneImage* image_;
};

// The pid of the bridge that holds the lock of the backplane open as fd, if
// one does.
std::optional<std::uint32_t> FindRunningBridge(int fd, BackplaneImage& image);

} // namespace backplane
