// Conversions between field texts and words, as tables of cases.

#include "FieldFormats.h"
#include "MapPanelFields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace {

constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();

// Shared by the three tables, so each row type needs a member called name. GoogleTest makes it
// part of the test's name, so it must be unique within its table and hold only letters, digits or
// underscores.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

// The text is what the whole field holds, before the cut to nineteen code units; the expected
// number is what is left after that cut and the clamp to 32 bits.
struct DecimalCase {
    const char* name;
    std::u16string text;
    std::int32_t expected;
};

// GoogleTest finds this by argument type and prints the row's name in failure messages instead of
// its raw bytes.
void PrintTo(const DecimalCase& row, std::ostream* out)
{
    *out << row.name;
}

class ReadFieldIntTest : public testing::TestWithParam<DecimalCase> {};

TEST_P(ReadFieldIntTest, ConvertsTheShortReadOfTheField)
{
    MapPanelFields fields({{IDC_TOTAL_DO, GetParam().text}});
    EXPECT_EQ(fields.ReadFieldInt(IDC_TOTAL_DO), GetParam().expected);
}

// Text with no number at its start reads as 0, which a caller can't tell from a typed zero. Values
// out of range stop at the nearest limit and don't wrap. The cut comes before the conversion:
// eighteen blanks and "12" make twenty units, so the 2 is lost and the result is 1. Leading zeros
// use up units but don't count towards overflow.
INSTANTIATE_TEST_SUITE_P(Decimal, ReadFieldIntTest,
                         testing::Values(DecimalCase{"Empty", u"", 0}, DecimalCase{"LeadingBlank", u" 7", 7},
                                         DecimalCase{"LeadingTabsAndNewlines", u"\t\n\v\f\r42", 42},
                                         DecimalCase{"DigitsThenWord", u"3 apples", 3},
                                         DecimalCase{"Negative", u"-2", -2}, DecimalCase{"PlusSign", u"+15", 15},
                                         DecimalCase{"SignThenBlank", u"- 5", 0}, DecimalCase{"TwoSigns", u"+-5", 0},
                                         DecimalCase{"Letters", u"slot", 0},
                                         DecimalCase{"FullWidthDigitsAreNotDigits", u"\uFF11\uFF12", 0},
                                         DecimalCase{"LargestInt32", u"2147483647", int32Max},
                                         DecimalCase{"SmallestInt32", u"-2147483648", int32Min},
                                         DecimalCase{"JustAboveInt32ReadsAsMax", u"2147483648", int32Max},
                                         DecimalCase{"JustBelowInt32ReadsAsMin", u"-2147483649", int32Min},
                                         DecimalCase{"FarAboveInt32ReadsAsMax", u"99999999999999999", int32Max},
                                         DecimalCase{"OnlyNineteenUnitsAreRead", u"                  12", 1},
                                         DecimalCase{"LeadingZerosDoNotOverflow", u"000000000000000042", 42}),
                         CaseName<DecimalCase>);

// The short read ends at "s", the nineteenth letter, and leaves shorter text as it is, while
// ReadFieldAll returns all twenty-six letters.
TEST(ReadFieldTest, CutsToNineteenCodeUnits)
{
    MapPanelFields fields({{IDC_SLOT, u"abcdefghijklmnopqrstuvwxyz"}, {IDC_TOTAL_DI, u"short"}});
    EXPECT_EQ(fields.ReadField(IDC_SLOT), u"abcdefghijklmnopqrs");
    EXPECT_EQ(fields.ReadField(IDC_TOTAL_DI), u"short");
    EXPECT_EQ(fields.ReadFieldAll(IDC_SLOT), u"abcdefghijklmnopqrstuvwxyz");
}

struct DisplayCase {
    const char* name;
    std::uint32_t word;
    std::u16string dec;
    std::u16string hex;
};

void PrintTo(const DisplayCase& row, std::ostream* out)
{
    *out << row.name;
}

class DisplayFormatTest : public testing::TestWithParam<DisplayCase> {};

// Both formats get the same 32 bits, but only the decimal one treats the top bit as a sign:
// 0x80000001 is 2147483649 unsigned, and less 4294967296 it shows as -2147483647.
TEST_P(DisplayFormatTest, ShowsWordAsSignedDecimalAndLowercaseHex)
{
    EXPECT_EQ(FormatDec(GetParam().word), GetParam().dec);
    EXPECT_EQ(FormatHex(GetParam().word), GetParam().hex);
}

INSTANTIATE_TEST_SUITE_P(Display, DisplayFormatTest,
                         testing::Values(DisplayCase{"Zero", 0, u"0", u"0x0"},
                                         DisplayCase{"ByteWithoutLeadingZeros", 255, u"255", u"0xff"},
                                         DisplayCase{"LargestPositive", 0x7FFFFFFF, u"2147483647", u"0x7fffffff"},
                                         DisplayCase{"TopBitIsNegative", 0x80000000, u"-2147483648", u"0x80000000"},
                                         DisplayCase{"AllBitsIsMinusOne", 0xFFFFFFFF, u"-1", u"0xffffffff"},
                                         DisplayCase{"MixedDigits", 0x80000001, u"-2147483647", u"0x80000001"}),
                         CaseName<DisplayCase>);

// An empty optional means the number doesn't fit in 32 bits. Text without a hex digit is no
// failure and gives 0.
struct HexCase {
    const char* name;
    std::u16string text;
    std::optional<std::uint32_t> expected;
};

void PrintTo(const HexCase& row, std::ostream* out)
{
    *out << row.name;
}

class ParseHexDoTest : public testing::TestWithParam<HexCase> {};

TEST_P(ParseHexDoTest, ScansTheDoText)
{
    EXPECT_EQ(ParseHexDo(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Hex, ParseHexDoTest,
    testing::Values(HexCase{"Empty", u"", 0u}, HexCase{"Lowercase", u"ff", 255u},
                    HexCase{"PrefixUppercaseDigits", u"0xFF", 255u}, HexCase{"UppercasePrefix", u"0Xff", 255u},
                    HexCase{"StopsAtBlank", u"1f zz", 31u}, HexCase{"LeadingLetterOutsideHex", u"z1", 0u},
                    HexCase{"LeadingBlanks", u" \t\n1a", 0x1Au}, HexCase{"PlusSign", u"+1a", 0x1Au},
                    HexCase{"MinusWrapsAround", u"-1", 0xFFFFFFFFu}, HexCase{"MinusWithPrefix", u"-0x10", 0xFFFFFFF0u},
                    HexCase{"LonePrefixIsZero", u"0x", 0u}, HexCase{"PrefixWithoutDigitIsZero", u"0xg", 0u},
                    HexCase{"SignAlone", u"-", 0u}, HexCase{"AllThirtyTwoBits", u"FFFFFFFF", 0xFFFFFFFFu},
                    HexCase{"LeadingZerosStillFit", u"00000000000ffffffff", 0xFFFFFFFFu},
                    HexCase{"NineDigitsDoNotFit", u"100000000", std::nullopt},
                    HexCase{"NegativeNineDigitsDoNotFit", u"-100000000", std::nullopt},
                    HexCase{"OnlyNineteenUnitsAreScanned", u"00000000000000000ffee", 0xFFu},
                    HexCase{"TwentyFiveUnitsCutToNineteen", u"0000000000000000012345678", 0x12u},
                    HexCase{"UnitAboveByteConvertsToNothing", u"\u0141", 0u},
                    HexCase{"UnitAboveByteEndsTheScan", u"1\u01412", 1u},
                    HexCase{"UnitWhoseLowByteIsADigitIsNotThatDigit", u"\u0131", 0u},
                    HexCase{"ByteRangeLetterEndsTheScan", u"a\u00ff1", 0xAu},
                    HexCase{"NoBreakSpaceIsNotBlank", u"\u00a01", 0u},
                    HexCase{"NulEndsTheText", std::u16string(u"12\0 34", 6), 0x12u}),
    CaseName<HexCase>);

} // namespace
