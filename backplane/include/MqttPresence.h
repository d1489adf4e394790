#pragma once

// One zelmqtt per backplane, and how others see it. zelmqtt takes an
// open-file-description lock on byte 3 of the backplane file (the admin
// lock has byte 0, the Modbus server byte 1, zelbridge byte 2) for as long
// as it runs and records its pid. The kernel drops the lock when zelmqtt
// exits or is killed, so one counts as running only while its lock is
// held: two would publish the same topics and both take every command.

#include <cstdint>
#include <memory>
#include <optional>

namespace backplane {

struct BackplaneImage;
class HeldByteLock;

class MqttClaim {
public:
    // Takes the lock on the open backplane file fd without waiting and
    // records pid. nullopt when another zelmqtt holds it (errno EAGAIN) or
    // the lock cannot be had (errno says why).
    static std::optional<MqttClaim> Take(int fd, BackplaneImage& image, std::uint32_t pid);

    MqttClaim(MqttClaim&& other) noexcept;
    MqttClaim& operator=(MqttClaim&& other) = delete;
    MqttClaim(const MqttClaim&) = delete;
    MqttClaim& operator=(const MqttClaim&) = delete;
    // Clears the pid, then gives the lock up.
    ~MqttClaim();

private:
    MqttClaim(HeldByteLock lock, BackplaneImage& image);

    std::unique_ptr<HeldByteLock> lock_; // nullptr once moved from
    BackplaneImage* image_;
};

// The pid of the zelmqtt that holds the lock of the backplane open as fd,
// if one does.
std::optional<std::uint32_t> FindRunningMqtt(int fd, BackplaneImage& image);

} // namespace backplane
