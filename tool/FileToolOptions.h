#pragma once

// The options of a program that runs on one file of the user's (zelbridge on
// its rack file, zelmqtt on its settings): --help, --version, the file named
// by its option, and --check, which checks the file and exits. After --check
// the file may also be named alone. Anything else ends the program with a
// bad-input error that points at --help.

#include <optional>
#include <span>
#include <string>

namespace tool {

struct FileToolOptions {
    std::optional<std::string> path; // none named
    bool checkOnly = false;
};

// program names the program in the error; fileOption is its option for the
// file ("--rack"); printHelp prints its help, after which it exits 0.
FileToolOptions ParseFileToolOptions(std::span<char*> args, const char* program, const char* fileOption,
                                     void (*printHelp)());

} // namespace tool
