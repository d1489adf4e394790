#pragma once

// The timing diagrams of the failing cases of a run (zelsim run --vcd DIR):
// one VCD file each in a folder made when missing, named after the case,
// over the case's time and the slots its file declares. The folder is
// checked before the first case, and each file as ReportFile checks a
// report's: never one of the run's scenario files or its backplane file.

#include "Backplane.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace scenario {

// What a diagram was drawn of: the case's time on the trace's clock, and
// its slots (none for every slot in use).
struct CaseSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::vector<int> slots;
    // The program under test's pid and name, when it was started.
    std::map<std::uint32_t, std::string> programNames;
};

class CaseDiagrams {
public:
    // The folder made (0755, and its missing parents) when missing; nullopt
    // with the problem, the end of a sentence that starts with the folder,
    // when it cannot be made or is no folder.
    static std::optional<CaseDiagrams> Open(const std::string& folder, const std::vector<std::string>& scenarioPaths,
                                            const std::string& backplanePath, std::string& problem);

    // The case's diagram written: its path. Else nullopt and the problem,
    // "PATH: cannot be written: REASON".
    std::optional<std::string> Write(const std::string& caseName, const backplane::Backplane& backplane,
                                     const CaseSpan& span, std::string& problem);

private:
    CaseDiagrams(std::string folder, std::vector<std::string> scenarioPaths, std::string backplanePath)
        : folder_(std::move(folder)), scenarioPaths_(std::move(scenarioPaths)), backplanePath_(std::move(backplanePath))
    {
    }

    // "start_and_stop.vcd", then "start_and_stop-2.vcd" for a second case
    // of the same name.
    std::string FileName(const std::string& caseName);

    std::string folder_;
    std::vector<std::string> scenarioPaths_;
    std::string backplanePath_;
    std::set<std::string> used_;
};

} // namespace scenario
