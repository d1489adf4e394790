/*
 * Prints the program's name and version, and exits 0 only once the flush has succeeded.
 */
#include "VersionOption.h"

#include "CheckedOutput.h"
#include "ProjectVersion.h"

#include <cstdio>
#include <cstdlib>

namespace tool {

void PrintVersionAndExit(const char* program)
{
    std::printf("%s %s\n", program, project_version::kText);
    FinishOutput();
    std::exit(EXIT_SUCCESS);
}

} // namespace tool
