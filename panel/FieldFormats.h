#pragma once

// Conversions between field texts and numbers: the decimal fields the
// operator types, the hex DO text to write, and the two display formats of a
// channel word.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Leading blanks, an optional sign, then decimal digits up to the first
// non-digit; no digits gives 0. Values beyond the int32 range read as the
// nearest bound.
std::int32_t ParseDec(std::u16string_view text);

// The word as a signed 32-bit decimal: 0xFFFFFFFF shows as -1.
std::u16string FormatDec(std::uint32_t word);

// "0x" and lowercase hex digits without leading zeros: 0 shows as 0x0.
std::u16string FormatHex(std::uint32_t word);

// The DO word from the hex text to write. Only the first 19 code units count,
// and the scan ends at the first one above 0xFF. What remains is scanned as
// hex: leading blanks, an optional sign, an optional 0x or 0X, then digits of
// either case. Text that does not convert gives 0. Digits whose value does not
// fit in 32 bits give no word at all.
std::optional<std::uint32_t> ParseHexDo(std::u16string_view text);
