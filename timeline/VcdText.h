#pragma once

// A timeline written out as VCD text: a header (a comment saying what the
// window is, the timescale, the wires), the first values at #0 in
// $dumpvars, then each step's changes, and the last step alone, so that the
// file lasts to the window's end. Nothing else follows the header: sigrok's
// reader stops, without a word, at a comment among the changes, and warns of
// a string value.

#include "Timeline.h"

#include <string>

namespace timeline {

// headerComment: one line, without "$end".
std::string VcdText(const Timeline& timeline, const std::string& headerComment);

} // namespace timeline
