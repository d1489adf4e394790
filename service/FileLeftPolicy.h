#pragma once

// What every long-running program does once the backplane file it serves is
// left (removed, replaced, cut short or written over; BackplaneWatch.h): it
// says so and exits 1. What it would change there reaches no other program,
// and following the path to the new file would carry its state (a bridge's
// modules, a client's writes on their way) into a rack that never asked for
// it. Started again, as the systemd units do, it serves the file the path
// names then.

#include <string>

namespace service {

// "backplane PATH LEFT; stopping, as WHY", then exit 1. left is what became
// of the file (BackplaneWatch::FileLeft); why says what the program's work
// there would miss.
[[noreturn]] void StopForLeftFile(const std::string& path, const std::string& left, const char* why);

} // namespace service
