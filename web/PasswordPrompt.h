#pragma once

// A new password asked for twice, never taken from the command line, where
// every user of the machine could read it: from the terminal without echo,
// or, when standard input is no terminal (a script, a test), its first two
// lines.

#include <optional>
#include <string>

namespace web {

// The password typed twice alike; nullopt with problem when the two
// differ, it is empty or shorter than 8 characters, or nothing could be
// read.
std::optional<std::string> AskNewPassword(const std::string& user, std::string& problem);

} // namespace web
