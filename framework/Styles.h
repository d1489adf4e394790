#pragma once

// Style bits of dialog templates and their controls. The bits are our own;
// each style named in a template is one distinct bit, so a template states
// every style it relies on, including the "plain" ones (SS_LEFT,
// BS_PUSHBUTTON) that other toolkits encode as zero.
//
// Some styles describe the form without changing its Qt widgets: a dialog is
// always a top-level window (WS_POPUP) shown by its modal run (WS_VISIBLE),
// Qt has no arrow-key control groups (WS_GROUP), and Qt's line edits and
// lists scroll by themselves (ES_AUTOHSCROLL, WS_VSCROLL).

#include <cstdint>

using Style = std::uint32_t;
using ExStyle = std::uint32_t;

// Window styles, for dialogs and controls alike.
inline constexpr Style WS_POPUP = 1u << 0;
inline constexpr Style WS_VISIBLE = 1u << 1;
inline constexpr Style WS_CAPTION = 1u << 2;
inline constexpr Style WS_SYSMENU = 1u << 3;
inline constexpr Style WS_BORDER = 1u << 4;
inline constexpr Style WS_TABSTOP = 1u << 5;
inline constexpr Style WS_GROUP = 1u << 6;
inline constexpr Style WS_VSCROLL = 1u << 7;

// Dialog styles: a fixed-size frame, and a font given in the template.
inline constexpr Style DS_MODALFRAME = 1u << 8;
inline constexpr Style DS_SETFONT = 1u << 9;

// Control styles.
inline constexpr Style SS_LEFT = 1u << 16;
inline constexpr Style ES_AUTOHSCROLL = 1u << 17;
inline constexpr Style BS_PUSHBUTTON = 1u << 18;
inline constexpr Style CBS_DROPDOWN = 1u << 19;
inline constexpr Style CBS_SORT = 1u << 20;

// Extended window styles: the caption's OK button, and a taskbar entry.
inline constexpr ExStyle WS_EX_CAPTIONOKBTN = 1u << 0;
inline constexpr ExStyle WS_EX_APPWINDOW = 1u << 1;
