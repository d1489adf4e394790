/*
 * Writes one VCD file per case into a folder. Open makes and checks the folder before an object
 * exists; Write then picks a name this object has not given out yet, opens it as a ReportFile and
 * fills it with the trace drawn over the case's span. The names given out are the only state that
 * changes between calls.
 */
#include "CaseDiagrams.h"

#include "ReportFile.h"

#include "Diagram.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace scenario {

namespace {

// The folder and its missing parents made, each 0755 whatever the umask;
// "" when it is there, else why not.
std::string MakeFolder(const std::string& folder)
{
    // Parents come first, and the search starts at 1 to skip the root of an absolute path: "/a/b"
    // makes "/a", then "/a/b", where find gives npos and substr takes the whole.
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        std::string upTo = folder.substr(0, end);
        // The umask cuts mkdir's mode, so chmod sets it again, but only on a folder made just now;
        // one already there keeps its mode.
        if (::mkdir(upTo.c_str(), 0755) == 0)
            ::chmod(upTo.c_str(), 0755);
        else if (errno != EEXIST)
            return std::string("cannot be made: ") + std::strerror(errno);
        if (end == std::string::npos)
            break;
    }
    // EEXIST also comes for a plain file of that name, so the full path still has to be looked at.
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0)
        return std::string("cannot be looked at: ") + std::strerror(errno);
    if (!S_ISDIR(status.st_mode))
        return "is not a folder";
    return "";
}

// Letters, digits, '-', '_' and '.' kept, any other run of characters one
// '_'; no leading dot, which would hide the file (or be "..").
std::string SafeFileName(const std::string& name)
{
    std::string safe;
    for (char c : name) {
        bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
        if (kept)
            safe += c;
        else if (safe.empty() || safe.back() != '_')
            safe += '_';
    }
    // An empty name becomes "case" and ".." becomes "case..".
    if (safe.empty() || safe.front() == '.')
        safe.insert(0, "case");
    // The cut leaves room for a copy number and ".vcd" within the usual limit of 255 bytes for a
    // file name.
    return safe.substr(0, 200);
}

} // namespace

std::optional<CaseDiagrams> CaseDiagrams::Open(const std::string& folder, const std::vector<std::string>& scenarioPaths,
                                               const std::string& backplanePath, std::string& problem)
{
    problem = MakeFolder(folder);
    if (!problem.empty())
        return std::nullopt;
    return CaseDiagrams(folder, scenarioPaths, backplanePath);
}

std::string CaseDiagrams::FileName(const std::string& caseName)
{
    std::string base = SafeFileName(caseName);
    std::string name = base + ".vcd";
    // Each candidate is looked up, as different case names can meet in one: "a b" and "a/b" both
    // become "a_b", so the second is written to "a_b-2.vcd".
    for (int copy = 2; used_.count(name) != 0; ++copy)
        name = base + "-" + std::to_string(copy) + ".vcd";
    used_.insert(name);
    return name;
}

std::optional<std::string> CaseDiagrams::Write(const std::string& caseName, const backplane::Backplane& backplane,
                                               const CaseSpan& span, std::string& problem)
{
    std::string path = folder_ + (folder_.ends_with('/') ? "" : "/") + FileName(caseName);
    std::optional<ReportFile> file = ReportFile::Open(path, scenarioPaths_, backplanePath_, problem);
    if (!file) {
        problem = path + ": " + problem;
        return std::nullopt;
    }
    timeline::DiagramWindow window{span.start, span.end, span.slots, span.programNames};
    std::string text =
        timeline::DiagramVcd(backplane.WholeTrace(), timeline::SnapshotOfRack(backplane.Simulator()), window);
    if (std::optional<std::string> failed = file->Write(text)) {
        problem = *failed;
        return std::nullopt;
    }
    return path;
}

} // namespace scenario
