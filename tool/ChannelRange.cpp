/*
 * Turns the text of a channel range into its direction, first channel and width. The slot form
 * cuts the text at its first colon and hands the rest to the plain form, which leaves slot at 0;
 * the slot is filled in only when both halves were accepted.
 */
#include "ChannelRange.h"

#include "ChannelWord.h"

namespace tool {

namespace {

std::optional<int> ParseChannel(std::string_view text)
{
    std::optional<std::uint32_t> channel = ParseDecimal(text);
    if (!channel || *channel < 1 || *channel > 255)
        return std::nullopt;
    return static_cast<int>(*channel);
}

} // namespace

std::optional<ChannelRange> ParseChannels(std::string_view text)
{
    ChannelRange range;
    if (text.starts_with("DI"))
        range.output = false;
    else if (text.starts_with("DO"))
        range.output = true;
    else
        return std::nullopt;
    text.remove_prefix(2);
    std::size_t dash = text.find('-');
    std::optional<int> first = ParseChannel(text.substr(0, dash));
    // Only the first dash splits the text, so a second one ends up in the last part and
    // ParseDecimal refuses it.
    std::optional<int> last = dash == std::string_view::npos ? first : ParseChannel(text.substr(dash + 1));
    if (!first || !last || *last < *first)
        return std::nullopt;
    range.first = *first;
    // Both ends count: DO1-8 gives 8 - 1 + 1 = 8, and DI4, whose last is its first, gives 1.
    range.width = *last - *first + 1;
    return range;
}

std::optional<ChannelRange> ParseSlotChannels(std::string_view text)
{
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::optional<std::uint32_t> slot = ParseDecimal(text.substr(0, colon));
    std::optional<ChannelRange> range = ParseChannels(text.substr(colon + 1));
    if (!slot || *slot < 1 || *slot > 255 || !range)
        return std::nullopt;
    range->slot = static_cast<int>(*slot);
    return range;
}

} // namespace tool
