/*
 * Picks a name for a program's wire from the first source that has one, makes it fit for a VCD
 * name and adds the pid.
 */
#include "ProgramName.h"

#include <fstream>

namespace timeline {

namespace {

std::string LiveCommandName(std::uint32_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    // When the file can't be opened the name stays empty, and ProgramWireName goes on to its next
    // choice.
    std::getline(comm, name);
    return name;
}

std::string WireSafe(const std::string& name)
{
    std::string safe;
    for (char c : name) {
        bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        safe += kept ? c : '_';
    }
    return safe;
}

} // namespace

std::string ProgramWireName(std::uint32_t pid, backplane::ChangeSource source, const std::string& knownName)
{
    std::string name = knownName.empty() ? LiveCommandName(pid) : knownName;
    if (name.empty() && source != backplane::ChangeSource::Other)
        name = backplane::ChangeSourceName(source);
    if (name.empty())
        return "pid" + std::to_string(pid);
    // The pid keeps two programs of one name apart.
    return WireSafe(name) + "_" + std::to_string(pid);
}

} // namespace timeline
