// Icons: the images an icon group gives for the screen's colour depth, and
// the big and small icons of a window.

#include "ModalRun.h"
#include "Resources.h"
#include "TestDialogs.h"

#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Tells icon images apart by colour: an icon is loaded or set, and the top left pixel at a
// requested size shows which image was used. The group tests load IDI_DEPTHS for a given screen
// depth and compare with DepthColour, while the window tests set one-colour icons on a running
// dialog and read back the window's icon.
QColor ColourAt(const QIcon& icon, int size)
{
    return icon.pixmap(QSize(size, size)).toImage().pixelColor(0, 0);
}

// screenDepth is the input; each bitsAt field is the depth of the image expected at that size.
struct DepthCase {
    const char* name;
    int screenDepth;
    int bitsAt16;
    int bitsAt32;
    int bitsAt48;
};

// Rows print as their names in test listings.
void PrintTo(const DepthCase& row, std::ostream* out)
{
    *out << row.name;
}

class IconGroupTest : public testing::TestWithParam<DepthCase> {};

// The group holds 16: 4 and 24 bits; 32: 8 and 24 bits; 48: 4 bits only.
TEST_P(IconGroupTest, TakesPerSizeTheDeepestImageTheScreenShows)
{
    const DepthCase& row = GetParam();
    const QIcon icon = LoadIconGroup(*ModuleResources().FindIconGroup(IDI_DEPTHS), row.screenDepth);

    // One image is kept per size, so the five images of the group give three sizes.
    EXPECT_EQ(icon.availableSizes().size(), 3);
    EXPECT_EQ(ColourAt(icon, 16), DepthColour(row.bitsAt16));
    EXPECT_EQ(ColourAt(icon, 32), DepthColour(row.bitsAt32));
    EXPECT_EQ(ColourAt(icon, 48), DepthColour(row.bitsAt48));
}

// At depth 8 the 24-bit images drop out, leaving 4, 8 and 4 bits. At depth 1 nothing fits, so each
// size falls back to its shallowest image, again 4, 8 and 4.
INSTANTIATE_TEST_SUITE_P(Depths, IconGroupTest,
                         testing::Values(DepthCase{"TrueColourScreen", 32, 24, 24, 4},
                                         DepthCase{"PaletteScreen", 8, 4, 8, 4},
                                         DepthCase{"ScreenShallowerThanAnyImage", 1, 4, 8, 4}),
                         [](const testing::TestParamInfo<DepthCase>& info) { return info.param.name; });

QIcon SolidIcon(Qt::GlobalColor colour)
{
    QIcon icon;
    // Covers each size the test samples, so no lookup depends on scaling.
    for (int size : {16, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(colour);
        icon.addPixmap(pixmap);
    }
    return icon;
}

TEST(WindowIconTest, SmallIconShowsAtSmallSizesAndBigIconAtLargeOnes)
{
    FormDialog dialog;
    RunModal(dialog, [&] {
        // SetIcon returns the icon it replaces, which is null the first time for each kind.
        EXPECT_TRUE(dialog.SetIcon(SolidIcon(Qt::red), ICON_BIG).isNull());
        EXPECT_TRUE(dialog.SetIcon(SolidIcon(Qt::blue), ICON_SMALL).isNull());

        const QIcon shown = dialog.Window()->windowIcon();
        EXPECT_EQ(ColourAt(shown, 16), QColor(Qt::blue));
        // The blue icon also has a 32 pixel image, so red here shows that the big icon wins at
        // that size.
        EXPECT_EQ(ColourAt(shown, 32), QColor(Qt::red));
        EXPECT_EQ(ColourAt(shown, 48), QColor(Qt::red));

        const QIcon replaced = dialog.SetIcon(SolidIcon(Qt::green), ICON_BIG);
        EXPECT_EQ(ColourAt(replaced, 48), QColor(Qt::red));
        EXPECT_EQ(ColourAt(dialog.Window()->windowIcon(), 48), QColor(Qt::green));
        EXPECT_EQ(ColourAt(dialog.Window()->windowIcon(), 16), QColor(Qt::blue));
    });
}

} // namespace
