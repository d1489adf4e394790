#pragma once

// The resources of the framework tests: a small form with every kind of
// control, a plain dialog without the caption OK button, and an icon group
// whose images show their colour depth as their colour.

#include "Messages.h"

#include <QColor>

enum : ResourceId {
    IDD_FORM = 1,
    IDD_PLAIN = 2,
    IDD_MISSING = 99,
    IDI_DEPTHS = 10,
};

enum : ControlId {
    IDC_NAME = 100,
    IDC_NOTE = 101,
    IDC_GO = 200,
    IDC_QUIET = 201,
    IDC_CHOICE = 300,
};

// The colour of every pixel of IDI_DEPTHS's images of a depth.
QColor DepthColour(int bitsPerPixel);
