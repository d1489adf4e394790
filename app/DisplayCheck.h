#pragma once

// Whether the panel has a display to show its window on, asked before Qt
// starts: Qt's own answer to a missing display is an abort in its platform
// plugin, with advice to reinstall, that tells a user in an ssh shell or a
// CI job nothing.

#include <optional>
#include <string>

// nullopt when Qt can be left to it: QT_QPA_PLATFORM names a platform that
// needs no X server (offscreen, vnc, wayland, ...), WAYLAND_DISPLAY is set
// for Qt's default choice, or the X server of DISPLAY answers. Otherwise
// what is missing, as the start of a sentence: "DISPLAY is not set",
// "the X display :1 cannot be reached".
std::optional<std::string> MissingDisplay();

// What the panel says when the display is missing, for a user to act on:
// what is missing and the ways to get a display; nullopt when none is.
std::optional<std::string> NoDisplayMessage();
