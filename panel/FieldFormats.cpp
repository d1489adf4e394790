#include "FieldFormats.h"

#include <cstddef>
#include <limits>

namespace {

// The blanks the C library's conversions skip in the "C" locale.
bool IsBlank(char16_t unit)
{
    return unit == u' ' || (unit >= u'\t' && unit <= u'\r');
}

// Moves past leading blanks and an optional sign, as the C library's
// conversions do; true when the sign was a minus.
bool SkipBlanksAndSign(std::u16string_view text, std::size_t& at)
{
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-'))
        return text[at++] == u'-';
    return false;
}

int HexDigitValue(char16_t unit)
{
    if (unit >= u'0' && unit <= u'9')
        return unit - u'0';
    if (unit >= u'a' && unit <= u'f')
        return unit - u'a' + 10;
    if (unit >= u'A' && unit <= u'F')
        return unit - u'A' + 10;
    return -1;
}

// A 0x prefix counts only when a hex digit follows it; otherwise the scan
// converts the lone 0.
bool HasHexPrefix(std::u16string_view text)
{
    return text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X') && HexDigitValue(text[2]) >= 0;
}

std::u16string Widen(std::string_view ascii)
{
    return {ascii.begin(), ascii.end()};
}

// The DO text as the scan sees it: at most 19 code units, ending at the first
// one that does not fit in a byte.
std::u16string_view ScannedPart(std::u16string_view text)
{
    constexpr std::size_t scanLimit = 19;
    text = text.substr(0, scanLimit);
    std::size_t end = 0;
    while (end < text.size() && text[end] <= 0xFF)
        ++end;
    return text.substr(0, end);
}

} // namespace

std::int32_t ParseDec(std::u16string_view text)
{
    std::size_t at = 0;
    const bool negative = SkipBlanksAndSign(text, at);
    // Accumulate the magnitude, stopping once it is past every int32 bound.
    constexpr std::int64_t beyondRange = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 2;
    std::int64_t magnitude = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
        magnitude = magnitude * 10 + (text[at] - u'0');
        if (magnitude >= beyondRange)
            magnitude = beyondRange;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::u16string FormatDec(std::uint32_t word)
{
    return Widen(std::to_string(static_cast<std::int32_t>(word)));
}

std::u16string FormatHex(std::uint32_t word)
{
    constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    do {
        hex.insert(hex.begin(), digits[word & 0xF]);
        word >>= 4;
    } while (word != 0);
    return u"0x" + Widen(hex);
}

std::optional<std::uint32_t> ParseHexDo(std::u16string_view text)
{
    const std::u16string_view scanned = ScannedPart(text);
    std::size_t at = 0;
    const bool negative = SkipBlanksAndSign(scanned, at);
    if (HasHexPrefix(scanned.substr(at)))
        at += 2;

    std::uint64_t magnitude = 0;
    for (; at < scanned.size() && HexDigitValue(scanned[at]) >= 0; ++at) {
        magnitude = magnitude * 16 + static_cast<std::uint64_t>(HexDigitValue(scanned[at]));
        if (magnitude > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
    }
    const auto word = static_cast<std::uint32_t>(magnitude);
    return negative ? static_cast<std::uint32_t>(0u - word) : word;
}
