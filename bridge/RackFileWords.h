#pragma once

// The words of a rack file's refusals where the facts alone would puzzle a
// user: the key an unknown one is likely a slip for, and the TOML parser's
// errors made plainer where they are cryptic.

#include <toml++/toml.h>

#include <span>
#include <string>
#include <string_view>

namespace bridge {

// "unknown key 'trasnport' (did you mean 'transport'?)": with the known
// key nearest to it, when it is near enough to be a slip of the fingers.
std::string UnknownKeyText(std::string_view key, std::span<const std::string_view> known);

// The parser's words for an error in the text, with the key's name and a
// hint where they are cryptic ("host: unterminated string? (...)"), or
// said from the slot number ("[slot.4] is defined twice").
std::string PlainParseError(const toml::parse_error& error, std::string_view text);

} // namespace bridge
