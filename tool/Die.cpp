/*
 * Formats a printf-style message into one string and writes it to stderr behind the program name;
 * the dying variants then exit with the status of their kind. The name is shared by all of them,
 * so it has to be set before the first message.
 */
#include "Die.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tool {

namespace {

const char* programName = nullptr;

void VReport(const char* format, std::va_list args)
{
    assert(programName != nullptr && "SetProgramName comes first in main");
    std::va_list measure;
    // Formatting uses up a va_list, so the measuring pass works on a copy and args stays whole for
    // the second pass.
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // The limit counts the terminator: "no 7" measures 4 and is written with a limit of 5.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    std::fprintf(stderr, "%s: %s\n", programName, text.c_str());
}

[[noreturn]] void VDie(int status, const char* format, std::va_list args)
{
    VReport(format, args);
    std::exit(status);
}

} // namespace

void SetProgramName(const char* name)
{
    programName = name;
}

void Report(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    VReport(format, args);
    va_end(args);
}

void DieBadInput(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    VDie(kExitBadInput, format, args);
}

void DieFailure(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    VDie(kExitFailure, format, args);
}

} // namespace tool
