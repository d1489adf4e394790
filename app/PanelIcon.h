#pragma once

// The application's icon: an I/O module seen from the front, with its
// terminal strip, a label band, a row of green input LEDs and a row of amber
// output LEDs. Drawn on a 16-unit grid, so the 16, 32 and 48 pixel images
// are the same picture at whole-pixel scales.

#include "Resources.h"

#include <QImage>

// One image of icon group 128 (Format_ARGB32, each pixel opaque or fully
// transparent). With 4 bits per pixel it uses only the 16 standard colours;
// with 8 it has at most 256 colours; with 24 it is shaded and smoothed.
QImage DrawPanelIcon(IconImageFormat format);
