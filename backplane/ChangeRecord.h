#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// The part of the backplane image through which a program sleeps until a
// slot changes (include/ChangeNotice.h) and the record of the running
// zelmqtt (include/MqttPresence.h). Each has a cache line of its own: the
// notice is read by every change of a slot and written only while someone
// waits, so while nobody does it stays in every core's cache.

#include <cstdint>

namespace zelsdk {

struct alignas(64) ChangeRecord {
    // Bumped by every change of a slot made while waiters is not 0; a futex
    // that the waiters sleep on.
    std::uint32_t count;
    // Threads between the start and the end of a wait.
    std::uint32_t waiters;
};

struct alignas(64) MqttRecord {
    std::uint32_t pid;
};

} // namespace zelsdk
