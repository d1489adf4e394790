#include "RefusalReport.h"

#include <cstdio>
#include <set>

namespace zelsdk {

namespace {

// Made on first use and never destroyed, so that a call made while the
// process exits still finds it.
std::set<std::string>& ReportedPaths()
{
    static auto* reported = new std::set<std::string>;
    return *reported;
}

} // namespace

void ReportFirstRefusal(const std::string& path, const backplane::FileError& error)
{
    if (!ReportedPaths().insert(path).second)
        return;
    std::fprintf(stderr, "libzelsdk: backplane %s %s\n", path.c_str(), backplane::DescribeFileError(error).c_str());
}

} // namespace zelsdk
