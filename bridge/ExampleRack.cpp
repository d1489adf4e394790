#include "ExampleRack.h"

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string_view>

namespace bridge {

namespace {

// The folder of the running program, found through /proc so that it does
// not depend on how the program was started; empty when it cannot be read.
std::string ProgramFolder()
{
    char path[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "";
    std::string_view program(path, static_cast<std::size_t>(length));
    return std::string(program.substr(0, program.rfind('/')));
}

} // namespace

std::string ExampleRackPath()
{
    std::string folder = ProgramFolder();
    // The link /proc gives has no "." or ".." and no symbolic link in it, so
    // taking the folder's parent by name names the same folder as "..".
    std::string installed =
        (std::filesystem::path(folder).parent_path() / "share/doc/zelsdk-tools/rack.example.toml").string();
    std::string besideTheProgram = folder + "/rack.example.toml";
    if (::access(installed.c_str(), R_OK) != 0 && ::access(besideTheProgram.c_str(), R_OK) == 0)
        return besideTheProgram;
    return installed;
}

} // namespace bridge
