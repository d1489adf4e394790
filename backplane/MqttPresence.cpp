/*
 * Claims the MQTT role through a byte lock on the file and publishes the holder's pid in the
 * image: the lock tells whether one runs, the pid merely which, so a pid without the lock means
 * nothing.
 */
#include "MqttPresence.h"

#include "BackplaneImage.h"
#include "FileByteLock.h"

#include <utility>

namespace backplane {

std::optional<MqttClaim> MqttClaim::Take(int fd, BackplaneImage& image, std::uint32_t pid)
{
    std::optional<HeldByteLock> lock = HeldByteLock::Take(fd, LockByte::Mqtt);
    if (!lock)
        return std::nullopt;
    Shared(image.mqtt.pid).store(pid);
    return MqttClaim(std::move(*lock), image);
}

MqttClaim::MqttClaim(HeldByteLock lock, BackplaneImage& image)
    : lock_(std::make_unique<HeldByteLock>(std::move(lock))), image_(&image)
{
}

MqttClaim::MqttClaim(MqttClaim&& other) noexcept = default;

// The lock goes after the body, with the member.
MqttClaim::~MqttClaim()
{
    // A claim that was moved from has no lock left and must not wipe the pid of the one that took
    // it over.
    if (lock_ != nullptr)
        Shared(image_->mqtt.pid).store(0);
}

std::optional<std::uint32_t> FindRunningMqtt(int fd, BackplaneImage& image)
{
    if (!ByteLockHeldElsewhere(fd, LockByte::Mqtt))
        return std::nullopt;
    return Shared(image.mqtt.pid).load();
}

} // namespace backplane
