#pragma once

// The Modbus map of the rack, defined once for every program and test that
// speaks Modbus to it. The unit id is the slot. Coil n-1 is DO channel n and
// discrete input n-1 is DI channel n, up to the module's channel counts.
// Input registers carry the six words of a slot, holding registers the two
// words a client may set and the latch clear. A 32-bit word takes two
// registers, its high half first.
//
// zelbridge asks a real module for its channels by the same rule, counted
// from the first coil and discrete input its rack entry names, this map's
// unless the entry says otherwise.

#include "Rack.h"

#include <cstdint>

namespace modbus_map {

inline constexpr int kFirstUnit = 1;
inline constexpr int kLastUnit = backplane::kSlotCount;

// Channel n of a run of coils or discrete inputs that starts at `first`.
constexpr int ChannelAddress(int first, int channel)
{
    return first + channel - 1;
}

inline constexpr int kFirstCoil = 0;
inline constexpr int kFirstDiscreteInput = 0;

constexpr int CoilOf(int doChannel)
{
    return ChannelAddress(kFirstCoil, doChannel);
}

constexpr int DiscreteInputOf(int diChannel)
{
    return ChannelAddress(kFirstDiscreteInput, diChannel);
}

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

// Which of the words laid out from register 0 a register is part of, and
// whether it holds that word's high half.
constexpr int WordIndexOf(int reg)
{
    return reg / kRegistersPerWord;
}

constexpr bool HoldsHighHalf(int reg)
{
    return reg % kRegistersPerWord == 0;
}

constexpr std::uint16_t HighHalf(std::uint32_t word)
{
    return static_cast<std::uint16_t>(word >> 16);
}

constexpr std::uint16_t LowHalf(std::uint32_t word)
{
    return static_cast<std::uint16_t>(word);
}

// The half of the word that the register holds.
constexpr std::uint16_t HalfIn(int reg, std::uint32_t word)
{
    return HoldsHighHalf(reg) ? HighHalf(word) : LowHalf(word);
}

// The bits of its word that a value written to the register stands for,
// and all the bits the register holds.
constexpr std::uint32_t HalfBits(int reg, std::uint16_t value)
{
    return HoldsHighHalf(reg) ? std::uint32_t{value} << 16 : std::uint32_t{value};
}

constexpr std::uint32_t HalfMask(int reg)
{
    return HalfBits(reg, 0xffff);
}

} // namespace modbus_map
