#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// The record in the backplane image through which a running program of one
// kind (include/ServiceClaim.h) tells others who it is, where it listens and
// how many clients it has; the image holds one per kind. Only the program
// holding its kind's lock writes it; whether that program still runs is told
// by the lock, never by the record, which a killed program leaves behind.

#include <cstddef>
#include <cstdint>

namespace backplane {

// The listen address text, NUL-padded, in 64 bytes.
inline constexpr std::size_t kServiceAddressWords = 8;

struct alignas(64) ServiceRecord {
    std::uint32_t pid;
    std::uint32_t clientCount;
    // Bytes of address text; stored after the text, so a reader that loads
    // it first reads only text that is complete.
    std::uint32_t addressLength;
    std::uint32_t reserved;
    std::uint64_t address[kServiceAddressWords];
};

} // namespace backplane
