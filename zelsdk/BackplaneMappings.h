#pragma once

// Internal to libzelsdk: not installed, not part of the ABI.
//
// The backplane files this process has mapped. Each file is mapped the first
// time a port opens it and stays mapped for the rest of the process, so a
// call that races with the close of its port never touches unmapped memory.
// Each open still checks the file afresh. There is no lock, so a fork while
// another thread is opening a port cannot leave the child stuck; two threads
// opening a new file at the same moment may each map it, which costs only
// the second mapping.

#include "BackplaneImage.h"

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

namespace zelsdk {

class BackplaneMappings {
public:
    static constexpr std::size_t kCapacity = 256;

    // Opens and checks the backplane file at path (creating it when missing)
    // and returns the index of its mapping; nullopt when the file is refused
    // or the table is full.
    std::optional<int> Map(const std::string& path);
    // The image of a mapping that Map returned.
    BackplaneImage& Image(int index) const { return *entries_[index].image.load(std::memory_order_acquire); }

private:
    // device and inode are written before image is published, and read only
    // after image was seen set.
    struct Entry {
        std::atomic<BackplaneImage*> image{nullptr};
        dev_t device = 0;
        ino_t inode = 0;
    };

    std::atomic<std::size_t> claimed_{0};
    Entry entries_[kCapacity];
};

} // namespace zelsdk
