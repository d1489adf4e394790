/*
 * Walks the arguments once from left to right, filling the options or ending the program at the
 * first one that asks for help or the version, or does not fit. Order matters: a bare file name is
 * accepted only after --check and while no path is set.
 */
#include "FileToolOptions.h"

#include "CheckedOutput.h"
#include "Die.h"
#include "VersionOption.h"

#include <cstdlib>
#include <string_view>

namespace tool {

FileToolOptions ParseFileToolOptions(std::span<char*> args, const char* program, const char* fileOption,
                                     void (*printHelp)())
{
    FileToolOptions options;
    for (std::size_t at = 0; at < args.size(); ++at) {
        std::string_view arg(args[at]);
        if (arg == "--help" || arg == "-h") {
            printHelp();
            FinishOutput();
            std::exit(EXIT_SUCCESS);
        } else if (arg == "--version") {
            PrintVersionAndExit(program);
        } else if (arg == fileOption) {
            if (at + 1 == args.size())
                DieBadInput("%s needs a FILE", fileOption);
            // Takes the next argument even if it starts with a dash, and steps past it so that the
            // loop does not read it again. A repeated option replaces the earlier path.
            options.path = args[++at];
        } else if (arg == "--check") {
            options.checkOnly = true;
        } else if (options.checkOnly && !options.path && !arg.starts_with("-")) {
            options.path = std::string(arg);
        } else {
            DieBadInput("unexpected argument '%s' (see %s --help)", args[at], program);
        }
    }
    return options;
}

} // namespace tool
