#pragma once

// What the program under test did, for the report of a failure: its last
// calls on the slot from the backplane's trace, and the last lines of its
// stdout and stderr.

#include "Backplane.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace scenario {

inline constexpr std::size_t kCallsShown = 20;
inline constexpr std::size_t kOutputLinesShown = 10;

// The last kCallsShown calls on the slot (on any, for nullopt) since `since` (the trace's clock),
// of the process `pid` alone when given, with their time from `since`: one
// line each, "+0.012345 s pid=77 zel_WriteDO slot=1 do_total=16 do_word=0x1 result=1".
// The same call made again and again (a program polling) is one line,
// with the time of the first and how many times it was made.
std::string CallsOnSlot(const backplane::Backplane& backplane, std::optional<int> slot, std::uint64_t since,
                        std::optional<pid_t> pid);

// The last kOutputLinesShown lines of text.
std::string LastLines(const std::string& text);

} // namespace scenario
