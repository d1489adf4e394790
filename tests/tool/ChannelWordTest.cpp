// The one rule for a typed channel word, at its edges: which texts it
// takes and as what, and that the decimal half alone takes no hex.

#include "ChannelWord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace {

// One text and what each of the two parsers must make of it; an empty optional means the parser
// refuses the text.
struct WordRow {
    const char* name;
    std::string text;
    std::optional<std::uint32_t> word;    // ParseChannelWord
    std::optional<std::uint32_t> decimal; // ParseDecimal
};

void PrintTo(const WordRow& row, std::ostream* out)
{
    *out << row.name;
}

class ChannelWordRule : public ::testing::TestWithParam<WordRow> {};

// Both parsers get the same text, so each accepted hex row also checks that ParseDecimal refuses
// it. The optionals are compared whole: a refusal is not equal to an accepted 0.
TEST_P(ChannelWordRule, TakesTheTextAsTheRuleSays)
{
    EXPECT_EQ(tool::ParseChannelWord(GetParam().text), GetParam().word);
    EXPECT_EQ(tool::ParseDecimal(GetParam().text), GetParam().decimal);
}

constexpr std::uint32_t kAllBits = 0xffffffff;
constexpr std::nullopt_t kRefused = std::nullopt;

// The limit is on the value, not the number of digits: 0x0ffffffff has nine digits and is taken,
// 0x1ffffffff is refused. 4294967296 is 2^32, one past the largest word. 18446744073709551621 is
// 2^64 + 5, which a 64-bit sum without an overflow check would wrap to 5 and accept. The row names
// become test names unchanged, so a new one must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Edges, ChannelWordRule,
    ::testing::Values(
        WordRow{"Empty", "", kRefused, kRefused}, WordRow{"Zero", "0", 0, 0},
        WordRow{"PrefixAlone", "0x", kRefused, kRefused}, WordRow{"UppercasePrefixAlone", "0X", kRefused, kRefused},
        WordRow{"UppercaseX", "0XaBcD", 0xabcd, kRefused}, WordRow{"EightHexDigits", "0xffffffff", kAllBits, kRefused},
        WordRow{"NineHexDigits", "0x1ffffffff", kRefused, kRefused},
        WordRow{"NineHexDigitsWithALeadingZero", "0x0ffffffff", kAllBits, kRefused},
        WordRow{"HexWithManyLeadingZeros", "0x000000000001", 1, kRefused},
        WordRow{"LargestDecimal", "4294967295", kAllBits, kAllBits},
        WordRow{"DecimalPastTheLargest", "4294967296", kRefused, kRefused},
        WordRow{"DecimalWithManyLeadingZeros", "000000000004294967295", kAllBits, kAllBits},
        WordRow{"FarTooManyDigits", "18446744073709551621", kRefused, kRefused},
        WordRow{"HexDigitsWithoutPrefix", "ff", kRefused, kRefused},
        WordRow{"DecimalWithAHexDigit", "12a", kRefused, kRefused}, WordRow{"NotAHexDigit", "0x1g", kRefused, kRefused},
        WordRow{"PlusSign", "+5", kRefused, kRefused}, WordRow{"MinusSign", "-1", kRefused, kRefused},
        WordRow{"SignAfterPrefix", "0x-1", kRefused, kRefused}, WordRow{"PrefixTwice", "0x0x1", kRefused, kRefused},
        WordRow{"LeadingSpace", " 5", kRefused, kRefused}, WordRow{"TrailingSpace", "0x5 ", kRefused, kRefused},
        WordRow{"SpaceAfterPrefix", "0x 5", kRefused, kRefused}, WordRow{"OtherBase", "0b101", kRefused, kRefused}),
    [](const ::testing::TestParamInfo<WordRow>& info) { return std::string(info.param.name); });

} // namespace
