#pragma once

// A fresh, uniquely named backplane for one test: a new 0700 directory under
// $TMPDIR (or /tmp), with ZELSDK_BACKPLANE naming "backplane" inside it for as
// long as the object lives. The file is made on first use, by the library
// (uart_Open) or by Sim(), which is the simulator side of the same file.

#include "Backplane.h"
#include "BackplaneFile.h"
#include "CallTrace.h"
#include "TraceCursor.h"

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

    // Maps the file, making it with the default rack when missing.
    zelsdk::Backplane& Sim();
    zelsdk::CallTrace Trace();
    zelsdk::BackplaneImage& Image();
    // Every call the trace holds, oldest first.
    std::vector<zelsdk::CallEvent> Calls();
    // How many calls were recorded since the last reset, dropped or not.
    std::uint64_t CallsMade();

    // The file's bytes, to show that something left it untouched.
    std::string FileBytes() const;

private:
    std::string directory_;
    std::string path_;
    std::optional<zelsdk::MappedBackplane> mapping_;
    std::optional<zelsdk::Backplane> backplane_;
};

// The names in a directory but . and .., to show what a step left beside the
// backplane file.
std::vector<std::string> DirectoryEntries(const std::string& directory);
