#pragma once

// The browser's field texts arrive and leave as UTF-8 in JSON; the panel's
// fields hold UTF-16 code units, as the dialog's do.

#include <string>
#include <string_view>

namespace web {

// Well-formed UTF-8 (the JSON parser checked it) as UTF-16.
std::u16string Utf16Of(std::string_view utf8);

// UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8Of(std::u16string_view utf16);

} // namespace web
