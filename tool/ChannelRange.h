#pragma once

// Channels as a user types them for a wire or a stuck channel, the one rule
// for zelsim's arguments and a scenario file's strings: "DO1-8", "DI4",
// with a slot before them for a wire end: "2:DO1-8". Channels count from 1;
// a range runs from its first channel to its last, both included.

#include <optional>
#include <string_view>

namespace tool {

struct ChannelRange {
    int slot = 0; // 0 when the text names none
    bool output = false;
    int first = 0;
    int width = 0;
};

// "DI4", "DO1-8"; nullopt for anything else, a channel of 0 or a range that
// runs backwards.
std::optional<ChannelRange> ParseChannels(std::string_view text);

// "2:DO1-8", with the slot's digits checked as decimal only.
std::optional<ChannelRange> ParseSlotChannels(std::string_view text);

} // namespace tool
