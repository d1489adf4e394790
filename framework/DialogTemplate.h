#pragma once

// A dialog's form as constant data: caption, font, size and styles, the
// controls in template order (which is also the tab order), and the init data
// the framework applies before the dialog is shown. Positions and sizes are in
// dialog units; DialogUnitsToPixels turns them into pixels.

#include "Messages.h"
#include "Styles.h"

#include <span>
#include <string_view>

enum class ControlKind {
    Label,    // static text
    Edit,     // single-line edit field
    Button,   // push button; a click is BN_CLICKED
    ComboBox, // list of texts, with an editable text part under CBS_DROPDOWN
};

struct DialogUnitRect {
    int x;
    int y;
    int width;
    int height;
};

struct DialogControl {
    ControlKind kind;
    ControlId id;
    std::u16string_view text;
    DialogUnitRect rect;
    Style style;
    // For a label: the control it names, which takes the label's text as its
    // accessible name. IDC_STATIC for none.
    ControlId labelFor = IDC_STATIC;
};

struct DialogFont {
    std::u16string_view face;
    int pointSize;
};

struct DialogTemplate {
    std::u16string_view caption;
    DialogFont font; // used under DS_SETFONT
    int width;
    int height;
    Style style;
    ExStyle exStyle;
    std::span<const DialogControl> controls;
};

// One message sent to a control before the dialog is shown.
struct DialogInitEntry {
    ControlId id;
    Message message; // CB_ADDSTRING
    std::u16string_view text;
};
