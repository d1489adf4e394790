#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// A short text in the shared image (an endpoint, an error) that one process
// writes and any process reads. Words are stored one by one between two
// bumps of a sequence number, odd while a store is under way, so a reader
// can tell a text it read whole from one it read while it changed.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace backplane {

inline constexpr std::size_t kSharedTextWords = 8;
inline constexpr std::size_t kSharedTextCapacity = kSharedTextWords * sizeof(std::uint64_t);

struct SharedText {
    std::uint32_t seq;
    std::uint32_t length;
    std::uint64_t words[kSharedTextWords];
};

// For the one process that owns the text; longer text is cut.
inline void StoreText(SharedText& text, std::string_view value)
{
    char bytes[kSharedTextCapacity] = {};
    std::size_t length = std::min(value.size(), kSharedTextCapacity);
    std::memcpy(bytes, value.data(), length);
    std::atomic_ref(text.seq).fetch_add(1);
    for (std::size_t word = 0; word < kSharedTextWords; ++word) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, bytes + word * sizeof chunk, sizeof chunk);
        std::atomic_ref(text.words[word]).store(chunk);
    }
    std::atomic_ref(text.length).store(static_cast<std::uint32_t>(length));
    std::atomic_ref(text.seq).fetch_add(1);
}

// The text as it last stood whole; only printable characters, whatever the
// file holds. A text that keeps changing, or whose writer was killed in the
// middle of a store, reads as what was seen last.
inline std::string LoadText(SharedText& text)
{
    char bytes[kSharedTextCapacity];
    std::size_t length = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::uint32_t before = std::atomic_ref(text.seq).load();
        length = std::min<std::size_t>(std::atomic_ref(text.length).load(), kSharedTextCapacity);
        for (std::size_t word = 0; word < kSharedTextWords; ++word) {
            std::uint64_t chunk = std::atomic_ref(text.words[word]).load();
            std::memcpy(bytes + word * sizeof chunk, &chunk, sizeof chunk);
        }
        if (before % 2 == 0 && std::atomic_ref(text.seq).load() == before)
            break;
    }
    std::string value;
    for (std::size_t at = 0; at < length; ++at) {
        if (bytes[at] >= ' ' && bytes[at] <= '~')
            value += bytes[at];
    }
    return value;
}

} // namespace backplane
