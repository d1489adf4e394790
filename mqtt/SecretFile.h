#pragma once

// A file that holds a secret (the broker's password): the user's own, as a
// settings file must be, and readable by nobody else.

#include <optional>
#include <string>

namespace mqtt {

// The text of its first line; nullopt with problem the end of a sentence
// that starts with the path, as tool::ReadOwnFile says it, or "is readable
// by others", or "is empty".
std::optional<std::string> ReadSecretFile(const std::string& path, std::string& problem);

} // namespace mqtt
