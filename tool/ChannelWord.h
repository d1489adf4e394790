#pragma once

// A channel word as a user types it, the one rule for every place one is
// typed (zelsim's arguments, zelmqtt's JSON strings, a scenario file's
// strings): decimal digits, or 0x or 0X then hex digits; leading zeros
// allowed; the value must fit 32 bits. Nothing else: no sign, no space, no
// other base. Bit n-1 of the word is channel n.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tool {

// nullopt for any text the rule does not take.
std::optional<std::uint32_t> ParseChannelWord(std::string_view text);

// The decimal half of the rule alone, for the numbers typed beside a word
// that are never hex (a slot, a count of channels).
std::optional<std::uint32_t> ParseDecimal(std::string_view text);

} // namespace tool
