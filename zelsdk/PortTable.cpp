/*
 * Opens and closes ports without a lock, each entry being one atomic word changed by
 * compare-and-exchange. Close clears only the open bit; the generation stays, and the next Open of
 * that entry raises it, so older handles stop matching.
 */
#include "PortTable.h"

namespace zelsdk {

PortHandle PortTable::Open(std::uint16_t mapping)
{
    constexpr std::uint64_t generationMask = (std::uint64_t{1} << kGenerationBits) - 1;
    for (std::size_t index = 0; index < kCapacity; ++index) {
        std::uint64_t entry = entries_[index].load(std::memory_order_relaxed);
        while ((entry & kOpenBit) == 0) {
            std::uint64_t generation = ((entry >> kGenerationShift) + 1) & generationMask;
            // Past the highest generation the mask gives 0, which at index 0 would make a null
            // handle.
            if (generation == 0)
                generation = 1;
            std::uint64_t opened = generation << kGenerationShift | std::uint64_t{mapping} << kMappingShift | kOpenBit;
            // A failed exchange reloads entry, so the loop retries, or moves on if another thread
            // took it.
            if (entries_[index].compare_exchange_weak(entry, opened, std::memory_order_acq_rel)) {
                // Generation 1 at index 5 gives 1 << 8 | 5, which is 261.
                auto bits = static_cast<std::uintptr_t>(generation << kIndexBits | index);
                return reinterpret_cast<PortHandle>(bits);
            }
        }
    }
    return nullptr;
}

bool PortTable::Close(PortHandle port)
{
    DecodedHandle handle = Decode(port);
    std::uint64_t entry = entries_[handle.index].load(std::memory_order_acquire);
    while (IsOpenAs(entry, handle.generation)) {
        // Of two threads closing the same handle, one gets true and the other finds the bit
        // cleared.
        if (entries_[handle.index].compare_exchange_weak(entry, entry & ~kOpenBit, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

} // namespace zelsdk
