#pragma once

// Reading a scenario file (TOML): the rack, the program under test and the
// cases. A file with any error (TOML syntax, an unknown key, a wrong type, a
// step with no action or two, a slot outside 1-7 or not in [rack], a word or
// mask wider than the module, a time out of range) is refused whole, with
// the file, the line and the problem, so that nothing runs from half a file.

#include "Scenario.h"

#include <optional>
#include <string>

namespace scenario {

// The longest any step may wait or last: ten minutes.
inline constexpr int kLongestMs = 600000;

// nullopt with one line in error, "FILE:LINE: problem" (or "FILE: problem"
// for a file that cannot be read).
std::optional<Scenario> LoadScenario(const std::string& path, std::string& error);

} // namespace scenario
