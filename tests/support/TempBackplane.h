#pragma once

// A fresh, uniquely named backplane for one test: a new 0700 directory under
// $TMPDIR (or /tmp), with ZELSDK_BACKPLANE naming "backplane" inside it for as
// long as the object lives. The file is made on first use, by the library
// (uart_Open) or by Handle(), the test's own opened backplane on the same
// file, through which it drives the simulator side and looks at the rest.

#include "Backplane.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TempBackplane {
public:
    TempBackplane();
    ~TempBackplane();
    TempBackplane(const TempBackplane&) = delete;
    TempBackplane& operator=(const TempBackplane&) = delete;

    const std::string& Directory() const { return directory_; }
    const std::string& Path() const { return path_; }

    // Opens the file, making it with the default rack when missing.
    const backplane::Backplane& Handle();
    backplane::SimulatorSide Sim() { return Handle().Simulator(); }
    backplane::ModuleSide Modules() { return Handle().Module(); }
    // Every call the trace holds, oldest first.
    std::vector<backplane::CallEvent> Calls() { return Handle().WholeTrace().events; }

    // The file's bytes, to show that something left it untouched.
    std::string FileBytes() const;

private:
    std::string directory_;
    std::string path_;
    std::optional<backplane::Backplane> backplane_;
};

// The names in a directory but . and .., to show what a step left beside the
// backplane file.
std::vector<std::string> DirectoryEntries(const std::string& directory);
