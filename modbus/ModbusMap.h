#pragma once

// The Modbus map of the rack, defined once for every program and test that
// speaks Modbus to it. The unit id is the slot. Coil n-1 is DO channel n and
// discrete input n-1 is DI channel n, up to the module's channel counts.
// Input registers carry the six words of a slot, holding registers the two
// words a client may set and the latch clear. A 32-bit word takes two
// registers, its high half first.

#include "Rack.h"

#include <cstdint>

namespace modbus_map {

inline constexpr int kFirstUnit = 1;
inline constexpr int kLastUnit = zelsdk::kSlotCount;

inline constexpr int kRegistersPerWord = 2;

// Input registers, in this order from register 0.
enum class InputWord : int {
    Di,
    Do,
    DiHighLatch,
    DoHighLatch,
    DiLowLatch,
    DoLowLatch,
};
inline constexpr int kInputWordCount = 6;
inline constexpr int kInputRegisterCount = kInputWordCount * kRegistersPerWord;

constexpr int FirstRegisterOf(InputWord word)
{
    return static_cast<int>(word) * kRegistersPerWord;
}

// Holding registers: a write of the DO word sets the outputs, of the DI word
// the simulated inputs; a write of any value to the latch clear clears the
// slot's latches, and it reads 0.
inline constexpr int kDoWordRegister = 0;
inline constexpr int kDiWordRegister = 2;
inline constexpr int kLatchClearRegister = 4;
inline constexpr int kHoldingRegisterCount = 5;

// The register of a word that holds its high or low half.
constexpr std::uint16_t HighHalf(std::uint32_t word)
{
    return static_cast<std::uint16_t>(word >> 16);
}

constexpr std::uint16_t LowHalf(std::uint32_t word)
{
    return static_cast<std::uint16_t>(word);
}

} // namespace modbus_map
