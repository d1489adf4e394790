#pragma once

// What every program prints for --version: its name and the project's
// version, "zelsim 1.0.0.1", on stdout, checked as all its output is.

namespace tool {

// Prints the line, then exits 0, or kExitOutputFailed when it was lost.
[[noreturn]] void PrintVersionAndExit(const char* program);

} // namespace tool
