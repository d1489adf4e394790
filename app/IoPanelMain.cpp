// The panel's entry point: answers --help and --version, and says in one
// line that there is no display, and how to get one, before Qt would abort
// on it; otherwise gives Qt a runtime folder when the session has none, and
// runs the panel.

#include "DisplayCheck.h"
#include "RuntimeFolder.h"

#include "CheckedOutput.h"
#include "Die.h"
#include "RunApplication.h"
#include "VersionOption.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace {

void PrintHelp()
{
    std::printf("Usage: iopanel\n"
                "       iopanel --help | --version\n\n"
                "Shows the operator panel for the digital I/O module in a slot (1 to 7), on\n"
                "libzelsdk's backplane: $ZELSDK_BACKPLANE, else the default one that\n"
                "'zelsim status' shows. It needs a display: a graphical session, ssh -X,\n"
                "xvfb-run iopanel, or QT_QPA_PLATFORM=offscreen for a test.\n"
                "Exit status: 0 once the panel is closed; 1 no display; 2 a bad argument.\n");
}

// Goes past the loop only when there are no arguments: the first one already ends the program, so
// 'iopanel --help extra' still prints the help.
void HandleArguments(std::span<char*> args)
{
    for (std::string_view arg : args) {
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            tool::FinishOutput();
            std::exit(EXIT_SUCCESS);
        }
        if (arg == "--version")
            tool::PrintVersionAndExit("iopanel");
        // A string_view need not end in a null character, which %s needs; the temporary string
        // supplies it and lives until the call is over.
        tool::DieBadInput("unexpected argument '%s' (see iopanel --help)", std::string(arg).c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    tool::SetProgramName("iopanel");
    tool::PrepareStandardStreams();
    HandleArguments(std::span<char*>(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)));
    if (std::optional<std::string> message = NoDisplayMessage())
        tool::DieFailure("%s", message->c_str());
    ProvideRuntimeFolder();
    return RunApplication(argc, argv);
}
