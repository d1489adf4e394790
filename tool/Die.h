#pragma once

// How a tool says what went wrong: one line on stderr, "PROGRAM: message",
// and when it cannot go on, an exit status that tells the caller what kind
// of failure it was. The program name is given once, first thing in main.

namespace tool {

// The tool could not do its work: what it works on (the backplane, a
// device) cannot be used, or its output was lost.
inline constexpr int kExitFailure = 1;
// The command line or a file it names was refused; nothing was changed.
inline constexpr int kExitBadInput = 2;

// The name every message starts with; the string must outlive the run.
void SetProgramName(const char* name);

// "PROGRAM: " and the message on stderr, written at once as one line, so
// that the lines of several threads do not mix.
void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Report, then exit with kExitBadInput or kExitFailure.
[[noreturn]] void DieBadInput(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void DieFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace tool
