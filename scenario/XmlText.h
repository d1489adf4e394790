#pragma once

// Any text as XML 1.0 character data or an attribute value. What a program
// under test wrote, and what a scenario file names, may be anything: a
// sequence of bytes that is not UTF-8 (overlong, a surrogate, beyond
// U+10FFFF, cut short) or a character XML 1.0 has none for (most control
// characters, U+FFFE, U+FFFF) becomes one U+FFFD, so that the report stays
// well-formed and shows where something was left out.

#include <string>

namespace scenario {

std::string XmlText(const std::string& text);

} // namespace scenario
