#pragma once

// Internal to libzelsdk: not installed, not part of the ABI.
//
// The process's open ports. A handle packs an index into a fixed table and
// the generation of that entry into the pointer's bits and is never
// dereferenced, so a NULL, closed, stale or made-up handle is told apart by
// one atomic load and fails. Any number of threads may open, use and close
// ports at once. Find is inline: every call starts with it.

#include "zelsdk.h"

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace zelsdk {

class PortTable {
public:
    static constexpr std::size_t kCapacity = 256;
    static constexpr int kNoPort = -1;

    // A new handle standing for the backplane mapping with that index;
    // nullptr when every entry is open.
    PortHandle Open(std::uint16_t mapping);
    // False for a handle that is not open; it stays not open.
    bool Close(PortHandle port);
    // The mapping index of an open port, or kNoPort.
    int Find(PortHandle port) const;

private:
    // Each entry: generation in bits 17 and up, mapping index in bits 1-16,
    // bit 0 set while open. A handle: generation in bits 8 and up, index below.
    static constexpr int kIndexBits = 8;
    static constexpr std::uint64_t kOpenBit = 1;
    static constexpr int kMappingShift = 1;
    static constexpr int kGenerationShift = 17;
    // A generation must fit both the entry and the handle.
    static constexpr int kGenerationBits = 64 - kGenerationShift < int{sizeof(std::uintptr_t) * CHAR_BIT} - kIndexBits
                                               ? 64 - kGenerationShift
                                               : int{sizeof(std::uintptr_t) * CHAR_BIT} - kIndexBits;
    static_assert(kCapacity == std::size_t{1} << kIndexBits);

    struct DecodedHandle {
        std::size_t index;
        std::uint64_t generation;
    };

    static DecodedHandle Decode(PortHandle port)
    {
        auto bits = reinterpret_cast<std::uintptr_t>(port);
        return DecodedHandle{bits & (kCapacity - 1), static_cast<std::uint64_t>(bits >> kIndexBits)};
    }

    // Generation 0 is never issued, so no handle is NULL.
    static bool IsOpenAs(std::uint64_t entry, std::uint64_t generation)
    {
        return (entry & kOpenBit) != 0 && entry >> kGenerationShift == generation;
    }

    std::atomic<std::uint64_t> entries_[kCapacity]{};
};

inline int PortTable::Find(PortHandle port) const
{
    DecodedHandle handle = Decode(port);
    std::uint64_t entry = entries_[handle.index].load(std::memory_order_acquire);
    if (!IsOpenAs(entry, handle.generation))
        return kNoPort;
    return static_cast<int>(entry >> kMappingShift & 0xffff);
}

} // namespace zelsdk
