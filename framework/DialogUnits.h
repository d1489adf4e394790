#pragma once

// Dialog units: a template's measure, tied to its font so that a form keeps
// its proportions whatever the font and screen. One horizontal unit is a
// quarter of the font's average character width, one vertical unit an eighth
// of its character height.

#include "DialogTemplate.h"

#include <QFont>
#include <QRect>
#include <QSize>

// The font a template asks for. A face the system lacks ("MS Sans Serif" on
// Linux) falls back to the system's sans-serif face.
QFont DialogFontFor(const DialogFont& font);

// The average character width and the character height of a font, in pixels.
QSize DialogBaseUnits(const QFont& font);

// The only conversion from dialog units to pixels: x and width times the
// base width / 4, y and height times the base height / 8, each rounded to
// the nearest pixel.
QRect DialogUnitsToPixels(const DialogUnitRect& rect, QSize baseUnits);
