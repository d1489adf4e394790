/*
 * Turns a template's font and dialog units into Qt's font and pixels: the font gives the base
 * units, and these scale each rectangle.
 */
#include "DialogUnits.h"

#include "QtText.h"

#include <QFontMetrics>
#include <QString>

namespace {

// value * numerator / denominator, rounded to nearest, halves away from zero.
int ScaleRounded(int value, int numerator, int denominator)
{
    // Widened first, so that the product cannot overflow an int.
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    // Division truncates towards zero, so half the denominator is added away from zero first: 7 *
    // 6 / 4 gives (42 + 2) / 4 = 11, and -7 gives -11.
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

} // namespace

QFont DialogFontFor(const DialogFont& font)
{
    QFont qfont(ToQString(font.face), font.pointSize);
    qfont.setStyleHint(QFont::SansSerif);
    return qfont;
}

QSize DialogBaseUnits(const QFont& font)
{
    // The average width of the 52 Latin letters, rounded to nearest.
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QFontMetrics metrics(font);
    // Dividing by 26 gives twice the average, which is then halved with rounding: an advance of
    // 338 gives 13, then 14 / 2 = 7.
    const int averageWidth = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    return {averageWidth, metrics.height()};
}

QRect DialogUnitsToPixels(const DialogUnitRect& rect, QSize baseUnits)
{
    return {ScaleRounded(rect.x, baseUnits.width(), 4), ScaleRounded(rect.y, baseUnits.height(), 8),
            ScaleRounded(rect.width, baseUnits.width(), 4), ScaleRounded(rect.height, baseUnits.height(), 8)};
}
