// Dialog units to pixels: a quarter of the base width across, an eighth of
// the base height down, rounded to the nearest pixel.

#include "DialogUnits.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>

namespace {

struct UnitsCase {
    const char* name;
    DialogUnitRect units;
    QSize baseUnits;
    QRect pixels;
};

// Rows print as their names in test listings.
void PrintTo(const UnitsCase& row, std::ostream* out)
{
    *out << row.name;
}

class DialogUnitsTest : public testing::TestWithParam<UnitsCase> {};

TEST_P(DialogUnitsTest, ConvertsByTheBaseUnits)
{
    const UnitsCase& row = GetParam();
    EXPECT_EQ(DialogUnitsToPixels(row.units, row.baseUnits), row.pixels);
}

INSTANTIATE_TEST_SUITE_P(Rounding, DialogUnitsTest,
                         testing::Values(
                             // 4 horizontal and 8 vertical units are exactly one base unit.
                             UnitsCase{"WholeBaseUnits", {4, 8, 8, 16}, {6, 13}, {6, 13, 12, 26}},
                             // 1 x 7 / 4 = 1.75 and 1 x 15 / 8 = 1.875 round up; 5 x 7 / 4 = 8.75 too.
                             UnitsCase{"FractionsRoundToNearest", {1, 1, 5, 3}, {7, 15}, {2, 2, 9, 6}},
                             // 2 x 7 / 4 = 3.5 and 4 x 15 / 8 = 7.5: halves round away from zero.
                             UnitsCase{"HalvesRoundUp", {2, 4, 2, 4}, {7, 15}, {4, 8, 4, 8}},
                             UnitsCase{"NegativePositions", {-2, -4, 2, 4}, {7, 15}, {-4, -8, 4, 8}}),
                         [](const testing::TestParamInfo<UnitsCase>& info) { return info.param.name; });

TEST(DialogBaseUnitsTest, AverageLetterWidthAndLineHeight)
{
    const QFont font = DialogFontFor({u"MS Sans Serif", 8});
    const QFontMetrics metrics(font);
    const QSize base = DialogBaseUnits(font);

    // The average of the 52 letters, to the pixel.
    const double average =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
    EXPECT_LE(std::abs(base.width() - average), 0.5 + 1e-9);
    EXPECT_EQ(base.height(), metrics.height());
}

TEST(DialogFontTest, MissingFaceFallsBackToSystemSansSerif)
{
    if (QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif")))
        GTEST_SKIP() << "this system has the face itself";
    const QFont asked = DialogFontFor({u"MS Sans Serif", 8});
    QFont sansSerif(QStringLiteral("Sans Serif"));
    sansSerif.setStyleHint(QFont::SansSerif);

    EXPECT_EQ(asked.pointSize(), 8);
    EXPECT_EQ(QFontInfo(asked).family(), QFontInfo(sansSerif).family());
}

} // namespace
