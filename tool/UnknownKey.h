#pragma once

// The refusal of a key that a file of settings does not know, with the key
// it is likely a slip for: a misspelt key named as such, rather than the
// key it stands for reported missing or silently left at its default.

#include <span>
#include <string>
#include <string_view>

namespace tool {

// The known key nearest to key, when it is near enough to be a slip of the
// fingers (a letter changed, added, dropped, or two swapped); empty when
// none is.
std::string_view NearestKey(std::string_view key, std::span<const std::string_view> known);

// "unknown key 'trasnport' (did you mean 'transport'?)", or without the
// parenthesis when no known key is near.
std::string UnknownKeyText(std::string_view key, std::span<const std::string_view> known);

} // namespace tool
