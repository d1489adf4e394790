#pragma once

// The TOML parser's words for an error in a file of settings, made plainer
// where they would puzzle a user: with the key's name and a hint where they
// are cryptic ("host: unterminated string? (...)", "port: set twice?
// (...)"), or said from the table as the user would write it ("[slot.4] is
// defined twice").

#include <toml++/toml.h>

#include <string>
#include <string_view>

namespace tool {

// The error's words; text is what was parsed, for the line it points at.
std::string PlainParseError(const toml::parse_error& error, std::string_view text);

} // namespace tool
