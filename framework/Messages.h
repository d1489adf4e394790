#pragma once

// The messages, notifications, command ids and flags that the framework's
// classes exchange with a program: command routing, dialog results, the two
// window icons and the message box type.

#include <cstdint>

// Id of a dialog control; also the id a command carries.
using ControlId = std::uint16_t;

// Id of a resource in the program's resource table.
using ResourceId = std::uint16_t;

enum Message : std::uint16_t {
    WM_COMMAND = 1,
    // Adds one text to a combo box's list; used by a template's init data.
    CB_ADDSTRING,
};

enum Notification : std::uint16_t {
    BN_CLICKED = 0,
};

// Commands every dialog knows; their ids are also the results of a modal run.
inline constexpr ControlId IDOK = 1;
inline constexpr ControlId IDCANCEL = 2;

// The id of template controls that no command or field refers to (labels).
inline constexpr ControlId IDC_STATIC = 0xFFFF;

// Which of a window's two icons WM_SETICON replaces.
enum IconSize {
    ICON_SMALL,
    ICON_BIG,
};

// Buttons of a message box; only the lone OK button is offered.
enum MessageBoxType : unsigned {
    MB_OK = 0,
};
