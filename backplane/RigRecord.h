#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// The rack's wires and the faults of its modules, one record per slot in the
// backplane file (BackplaneImage.h). Only the simulator side changes them,
// under the admin lock; every change of a rigged slot reads them (SlotRig.h).
// Each word is read and written whole, atomically, so a reader never sees
// half a wire.

#include "Rack.h"

#include <atomic>
#include <cstdint>

namespace backplane {

// A wire packed into one word, 0 for none: DO channels fromFirst to
// fromFirst + width - 1 of fromSlot drive the DI channels toFirst on of the
// slot whose record holds it; channels count from 0 here.
namespace wire_word {

inline constexpr std::uint64_t kUsedBit = 1;

inline constexpr std::uint64_t Pack(int fromSlot, int fromFirst, int toFirst, int width, bool inverted)
{
    return kUsedBit | static_cast<std::uint64_t>(fromSlot) << 8 | static_cast<std::uint64_t>(fromFirst) << 16 |
           static_cast<std::uint64_t>(toFirst) << 24 | static_cast<std::uint64_t>(width) << 32 |
           (inverted ? std::uint64_t{1} << 40 : 0);
}

inline constexpr int FromSlot(std::uint64_t word)
{
    return static_cast<int>(word >> 8 & 0xff);
}

inline constexpr int FromFirst(std::uint64_t word)
{
    return static_cast<int>(word >> 16 & 0xff);
}

inline constexpr int ToFirst(std::uint64_t word)
{
    return static_cast<int>(word >> 24 & 0xff);
}

inline constexpr int Width(std::uint64_t word)
{
    return static_cast<int>(word >> 32 & 0xff);
}

inline constexpr bool Inverted(std::uint64_t word)
{
    return (word >> 40 & 1) != 0;
}

} // namespace wire_word

// The watchdog's deadline word: 0 while off; else the trace stamp at which
// it trips, with this bit once it has tripped.
inline constexpr std::uint64_t kWatchdogTripped = std::uint64_t{1} << 63;

struct RigSlotRecord {
    // The wires into this slot, packed, the used ones first: at most one per
    // DI channel, so never more than kMaxChannels.
    std::uint64_t wiresIn[kMaxChannels];
    std::uint32_t stuckDiHigh;
    std::uint32_t stuckDiLow;
    std::uint32_t stuckDoHigh;
    std::uint32_t stuckDoLow;
    std::uint32_t powerOnWord;       // the outputs after a power cycle
    std::uint32_t watchdogSafe;      // the outputs once the watchdog trips
    std::uint64_t offUntil;          // trace stamp until which every call fails; 0 for none
    std::uint64_t watchdogTimeout;   // in trace stamps; 0 while off
    std::uint64_t watchdogDeadline;  // see kWatchdogTripped
    std::uint32_t watchdogTimeoutMs; // as it was given, for the status
    std::uint32_t reserved;
};

struct RigRecord {
    RigSlotRecord slots[kSlotCount];
};

// A word of the record, read or written whole.
template <typename Word>
Word LoadRigWord(Word& word)
{
    return std::atomic_ref<Word>(word).load(std::memory_order_acquire);
}

template <typename Word>
void StoreRigWord(Word& word, Word value)
{
    std::atomic_ref<Word>(word).store(value, std::memory_order_release);
}

// Calls visit with each wire into the slot whose record this is, packed.
template <typename Visit>
void ForEachWireInto(RigSlotRecord& into, Visit visit)
{
    for (std::uint64_t& entry : into.wiresIn) {
        std::uint64_t wire = LoadRigWord(entry);
        if (wire == 0)
            return;
        visit(wire);
    }
}

} // namespace backplane
