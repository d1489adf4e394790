// Icon group 128 and the version resource: nine images, 48, 32 and 16
// pixels each in 16 colours, 256 colours and 24-bit colour, with a mask for
// transparency; version 1.0.0.1, the same as the build's.

#include "QtPrinters.h"
#include "Resource.h"
#include "Resources.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <ostream>

#include <set>

namespace {

// The standard 16 colours of 4-bit images.
const std::set<QRgb> standardColours{
    qRgb(0x00, 0x00, 0x00), qRgb(0x80, 0x00, 0x00), qRgb(0x00, 0x80, 0x00), qRgb(0x80, 0x80, 0x00),
    qRgb(0x00, 0x00, 0x80), qRgb(0x80, 0x00, 0x80), qRgb(0x00, 0x80, 0x80), qRgb(0xC0, 0xC0, 0xC0),
    qRgb(0x80, 0x80, 0x80), qRgb(0xFF, 0x00, 0x00), qRgb(0x00, 0xFF, 0x00), qRgb(0xFF, 0xFF, 0x00),
    qRgb(0x00, 0x00, 0xFF), qRgb(0xFF, 0x00, 0xFF), qRgb(0x00, 0xFF, 0xFF), qRgb(0xFF, 0xFF, 0xFF),
};

// One image of the group. The depth sets the colour check: 4 bits allow only the standard 16
// colours, 8 bits at most 256 different ones, and 24 bits have no upper limit.
struct ImageRow {
    const char* name;
    int size;
    int bitsPerPixel;
};

// Rows print as their names in test listings.
void PrintTo(const ImageRow& row, std::ostream* out)
{
    *out << row.name;
}

class IconImageTest : public testing::TestWithParam<ImageRow> {};

TEST_P(IconImageTest, ImageHasItsSizeItsColoursAndAMask)
{
    const IconGroup* group = ModuleResources().FindIconGroup(IDR_MAINFRAME);
    ASSERT_NE(group, nullptr);
    const IconImageFormat format{GetParam().size, GetParam().bitsPerPixel};
    // The format must be in the group's own list before it is drawn, so that an image cannot pass
    // merely because draw returned something for a format the group does not name.
    bool listed = false;
    for (const IconImageFormat& image : group->images)
        listed = listed || (image.size == format.size && image.bitsPerPixel == format.bitsPerPixel);
    ASSERT_TRUE(listed);

    const QImage image = group->draw(format);
    EXPECT_EQ(image.size(), QSize(format.size, format.size));
    // Holds the colours of opaque pixels only. Whatever colour value a transparent pixel carries
    // is not seen and must not count against the palette.
    std::set<QRgb> colours;
    int transparent = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            ASSERT_TRUE(qAlpha(pixel) == 0 || qAlpha(pixel) == 255) << "a mask, not partial transparency";
            if (qAlpha(pixel) == 0)
                ++transparent;
            else
                colours.insert(pixel);
        }
    }
    EXPECT_GT(transparent, 0) << "the corners show through";
    // At least five different opaque colours are needed.
    EXPECT_GT(colours.size(), 4u) << "a picture, not a blank";
    if (format.bitsPerPixel == 4) {
        // qRgb gives its colours alpha 255, and only pixels with alpha 255 were collected, so the
        // two compare equal when red, green and blue agree.
        for (QRgb colour : colours)
            EXPECT_TRUE(standardColours.count(colour)) << QColor(colour).name().toStdString();
    }
    // The palette itself is not fixed here, only its size.
    if (format.bitsPerPixel == 8) {
        EXPECT_LE(colours.size(), 256u);
    }
}

// Three sizes times three depths give the nine images.
INSTANTIATE_TEST_SUITE_P(
    Group128, IconImageTest,
    testing::Values(ImageRow{"Size48With16Colours", 48, 4}, ImageRow{"Size32With16Colours", 32, 4},
                    ImageRow{"Size16With16Colours", 16, 4}, ImageRow{"Size48With256Colours", 48, 8},
                    ImageRow{"Size32With256Colours", 32, 8}, ImageRow{"Size16With256Colours", 16, 8},
                    ImageRow{"Size48WithTrueColour", 48, 24}, ImageRow{"Size32WithTrueColour", 32, 24},
                    ImageRow{"Size16WithTrueColour", 16, 24}),
    [](const testing::TestParamInfo<ImageRow>& info) { return info.param.name; });

// Together with the nine rows above, each of which must be listed, this count rules out further
// formats and duplicates.
TEST(IconGroupTest, GroupHoldsExactlyTheNineImages)
{
    EXPECT_EQ(ModuleResources().FindIconGroup(IDR_MAINFRAME)->images.size(), 9u);
}

TEST(VersionResourceTest, FileAndProductVersionAreTheBuildsVersion)
{
    const VersionInfo& version = ModuleResources().version;
    EXPECT_EQ(VersionText(version.file), "1.0.0.1");
    EXPECT_EQ(VersionText(version.product), "1.0.0.1");
    // Ties the resource to the version CMake passes in. A new version therefore has to be entered
    // in the resource, in the build and in the literals above.
    EXPECT_EQ(VersionText(version.product), IOPANEL_PROJECT_VERSION) << "the build's version in CMake";
}

} // namespace
