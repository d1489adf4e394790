#include "ChannelWord.h"

namespace tool {

namespace {

int DigitValue(char c, int base)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// At least one digit and nothing else; the value is checked after every
// digit, so that any number of leading zeros is taken and no text
// overflows before it is found too large.
std::optional<std::uint32_t> ParseDigits(std::string_view digits, int base)
{
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        int digit = DigitValue(c, base);
        if (digit < 0)
            return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace

std::optional<std::uint32_t> ParseChannelWord(std::string_view text)
{
    if (text.starts_with("0x") || text.starts_with("0X"))
        return ParseDigits(text.substr(2), 16);
    return ParseDigits(text, 10);
}

std::optional<std::uint32_t> ParseDecimal(std::string_view text)
{
    return ParseDigits(text, 10);
}

} // namespace tool
