/*
 * Paints the module picture and fits it to what an icon image can hold. DrawPanelIcon picks the
 * palette and style by bit depth, DrawModule paints on the grid, and WithMask then makes each
 * pixel fully opaque or clear. For 8 bits the colours are reduced last, because that step restores
 * only pixels whose alpha is exactly 0. The result is ARGB32 at each depth; the depth limits the
 * colours, not the pixel format.
 */
#include "PanelIcon.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QRectF>

#include <array>
#include <cassert>

namespace {

constexpr int gridUnits = 16;

// Which LEDs are lit, left to right; three per row sit symmetrically in the
// body's 12-unit interior.
constexpr std::array<bool, 3> inputsLit{true, false, true};
constexpr std::array<bool, 3> outputsLit{true, true, false};
// The left cell of each two-cell-wide LED: they cover columns 3-4, 7-8 and 11-12 of the interior's
// 2 to 13.
constexpr int ledColumns[] = {3, 7, 11};
constexpr int screwColumns[] = {3, 6, 9, 12};
// The top cell of each LED row: the rows cover 8-9 and 11-12, between the band at 6 and the bottom
// strip at 13.
constexpr int inputRow = 8;
constexpr int outputRow = 11;

// bodyTop and bodyBottom are the ends of the smooth drawing's gradient; the flat drawing fills the
// body with bodyTop alone.
struct Palette {
    QColor outline;
    QColor bodyTop;
    QColor bodyBottom;
    QColor strip;
    QColor screw;
    QColor band;
    QColor inputOn;
    QColor inputOff;
    QColor outputOn;
    QColor outputOff;
};

// Only colours of the standard 16-colour set.
const Palette sixteenColours{
    .outline = QColor(0x00, 0x00, 0x00),
    .bodyTop = QColor(0x80, 0x80, 0x80),
    .bodyBottom = QColor(0x80, 0x80, 0x80),
    .strip = QColor(0xC0, 0xC0, 0xC0),
    .screw = QColor(0x00, 0x00, 0x00),
    .band = QColor(0x00, 0x80, 0x80),
    .inputOn = QColor(0x00, 0xFF, 0x00),
    .inputOff = QColor(0x00, 0x80, 0x00),
    .outputOn = QColor(0xFF, 0xFF, 0x00),
    .outputOff = QColor(0x80, 0x80, 0x00),
};

const Palette fullColour{
    .outline = QColor(0x1E, 0x22, 0x28),
    .bodyTop = QColor(0x6A, 0x74, 0x80),
    .bodyBottom = QColor(0x38, 0x40, 0x4A),
    .strip = QColor(0xC8, 0xCC, 0xD0),
    .screw = QColor(0x6E, 0x74, 0x7C),
    .band = QColor(0x1E, 0x9C, 0x8C),
    .inputOn = QColor(0x3C, 0xE0, 0x5A),
    .inputOff = QColor(0x1E, 0x4A, 0x28),
    .outputOn = QColor(0xFF, 0x9C, 0x1E),
    .outputOff = QColor(0x5A, 0x36, 0x14),
};

// A grid cell range as pixels.
QRectF Cells(int x, int y, int width, int height, int scale)
{
    return {double(x * scale), double(y * scale), double(width * scale), double(height * scale)};
}

void DrawLedRow(QPainter& painter, int row, const std::array<bool, 3>& lit, const QColor& on, const QColor& off,
                int scale, bool smooth)
{
    for (std::size_t led = 0; led < lit.size(); ++led) {
        const QRectF cell = Cells(ledColumns[led], row, 2, 2, scale);
        const QColor colour = lit[led] ? on : off;
        // At scale 1 an LED is only 2 by 2 pixels, so the 16-pixel image gets plain squares even
        // when smooth.
        if (smooth && scale > 1) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawEllipse(cell);
            // A lit LED gets a lighter spot up and left of its centre. At scale 3 the 6-pixel cell
            // is inset by 1.5 at the left and top and by 3 at the right and bottom, which leaves a
            // spot 1.5 pixels wide.
            if (lit[led]) {
                painter.setBrush(colour.lighter(150));
                painter.drawEllipse(
                    cell.adjusted(cell.width() / 4, cell.height() / 4, -cell.width() / 2, -cell.height() / 2));
            }
        } else {
            painter.fillRect(cell, colour);
        }
    }
}

// The module on a transparent background, in one palette; `smooth` adds the
// shading and antialiasing of the full-colour image.
QImage DrawModule(int size, const Palette& palette, bool smooth)
{
    // Pixels per grid unit: 1, 2 or 3 for sizes 16, 32 and 48. The division drops a remainder, so
    // a size of 40 would be drawn as 32 with a bare margin at the right and bottom.
    const int scale = size / gridUnits;
    QImage image(size, size, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, and the cells around the body are not painted later.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, smooth);

    // Body with a one-unit outline, grid cells 1..14.
    const QRectF body = Cells(1, 1, 14, 14, scale);
    const QRectF inner = Cells(2, 2, 12, 12, scale);
    if (smooth) {
        QLinearGradient shade(inner.topLeft(), inner.bottomLeft());
        shade.setColorAt(0, palette.bodyTop);
        shade.setColorAt(1, palette.bodyBottom);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.outline);
        painter.drawRoundedRect(body, scale, scale);
        painter.setBrush(shade);
        painter.drawRoundedRect(inner, scale / 2.0, scale / 2.0);
    } else {
        painter.fillRect(body, palette.outline);
        painter.fillRect(inner, palette.bodyTop);
    }

    // Terminal strip with four screws, the label band, the bottom strip.
    painter.fillRect(Cells(2, 2, 12, 3, scale), palette.strip);
    for (int column : screwColumns)
        painter.fillRect(Cells(column, 3, 1, 1, scale), palette.screw);
    painter.fillRect(Cells(2, 6, 12, 1, scale), palette.band);
    painter.fillRect(Cells(2, 13, 12, 1, scale), palette.strip);

    DrawLedRow(painter, inputRow, inputsLit, palette.inputOn, palette.inputOff, scale, smooth);
    DrawLedRow(painter, outputRow, outputsLit, palette.outputOn, palette.outputOff, scale, smooth);
    return image;
}

// An icon's transparency is a mask: half-covered edge pixels become opaque
// in their own colour, the rest transparent.
QImage WithMask(QImage image)
{
    // The image is a by-value copy that scanLine detaches, so the caller's pixels stay as they
    // were. An alpha of 128 becomes 255 and 127 becomes 0; ARGB32 is not premultiplied, so raising
    // the alpha leaves the colour right.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qAlpha(line[x]) >= 128 ? (line[x] | 0xFF000000u) : 0u;
    }
    return image;
}

// At most 256 colours: the full-colour image through an 8-bit palette.
QImage ReducedTo256Colours(const QImage& image)
{
    // Dropping the alpha first keeps transparency out of the choice of palette; clear pixels count
    // as black here.
    QImage opaque = image.convertToFormat(QImage::Format_RGB32);
    QImage reduced = opaque.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither)
                         .convertToFormat(QImage::Format_ARGB32);
    // The reduced image is opaque throughout, so the transparent pixels are put back from the
    // input.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 0)
                reduced.setPixel(x, y, 0u);
    return reduced;
}

} // namespace

QImage DrawPanelIcon(IconImageFormat format)
{
    assert(format.size % gridUnits == 0 && "icon sizes are whole multiples of the grid");
    switch (format.bitsPerPixel) {
    case 4:
        return WithMask(DrawModule(format.size, sixteenColours, false));
    case 8:
        return ReducedTo256Colours(WithMask(DrawModule(format.size, fullColour, true)));
    // Where assertions are compiled out, a depth other than 4 or 8 is drawn as the 24-bit image.
    default:
        assert(format.bitsPerPixel == 24 && "icon images have 4, 8 or 24 bits per pixel");
        return WithMask(DrawModule(format.size, fullColour, true));
    }
}
