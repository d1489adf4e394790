#pragma once

// The file a report of the run is written to, opened before the first case
// so that a path that cannot be written, or that is one of the run's own
// scenario files or its backplane file (by any name: a link, another
// spelling), is refused while nothing has run. Its old content stays until the run ends and replaces
// it.

#include "UniqueFd.h"

#include <optional>
#include <string>
#include <vector>

namespace scenario {

class ReportFile {
public:
    // nullopt with the problem, the end of a sentence that starts with the
    // path: "cannot be written: REASON", "is one of the scenario files", "is
    // the backplane file".
    static std::optional<ReportFile> Open(const std::string& path, const std::vector<std::string>& scenarioPaths,
                                          const std::string& backplanePath, std::string& problem);

    // Writes the report, once, in place of what a regular file held (a pipe
    // or a terminal takes it as it comes); nullopt when done, else why not,
    // "PATH: cannot be written: REASON".
    std::optional<std::string> Write(const std::string& text) const;

private:
    ReportFile(std::string path, backplane::UniqueFd fd, bool regular)
        : path_(std::move(path)), fd_(std::move(fd)), regular_(regular)
    {
    }

    std::string path_;
    backplane::UniqueFd fd_;
    bool regular_;
};

} // namespace scenario
