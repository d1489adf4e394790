// zelsim: drives the simulated backplane that libzelsdk works on. Inserts
// and removes modules, sets and pulses inputs, wires outputs to inputs,
// injects faults of calls and of modules, and shows the slots and the calls the library has made.

#include "Subcommand.h"
#include "ToolCommon.h"

#include "CheckedOutput.h"
#include "Die.h"
#include "VersionOption.h"

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace {

using zelsim::Subcommand;

const Subcommand* const commands[] = {
    &zelsim::statusCommand,   &zelsim::getCommand,     &zelsim::insertCommand,   &zelsim::removeCommand,
    &zelsim::setDiCommand,    &zelsim::pulseDiCommand, &zelsim::loopbackCommand, &zelsim::faultCommand,
    &zelsim::wireCommand,     &zelsim::unwireCommand,  &zelsim::stuckCommand,    &zelsim::powerCycleCommand,
    &zelsim::watchdogCommand, &zelsim::traceCommand,   &zelsim::watchCommand,    &zelsim::resetCommand,
    &zelsim::serveCommand,    &zelsim::runCommand,
};

// A usage of exactly 36 characters still shares its line with the summary. With the two-space
// indent and one separating space, summaries start after 39 characters in either layout.
constexpr std::size_t kUsageColumn = 36;

void PrintHelp()
{
    std::printf("Usage: zelsim COMMAND [ARGUMENTS]\n\n"
                "Drives the simulated backplane that libzelsdk works on.\n\n"
                "Commands:\n");
    for (const Subcommand* command : commands) {
        std::string usage = zelsim::UsageOf(*command, command->arguments);
        // A usage too long for the column gets the summary on a line of its own.
        if (usage.size() >= kUsageColumn)
            std::printf("  %s\n  %-*s %s\n", usage.c_str(), static_cast<int>(kUsageColumn), "", command->summary);
        else
            std::printf("  %-*s %s\n", static_cast<int>(kUsageColumn), usage.c_str(), command->summary);
        if (command->moreArguments != nullptr)
            std::printf("  %s\n", zelsim::UsageOf(*command, command->moreArguments).c_str());
    }
    std::printf("\nSLOT is 1 to 7. WORD and MASK are 0x hex or decimal; bit n-1 is channel n.\n"
                "The backplane is $ZELSDK_BACKPLANE, else $XDG_RUNTIME_DIR/zelsdk/backplane,\n"
                "else $XDG_STATE_HOME/zelsdk/backplane (~/.local/state/zelsdk/backplane when\n"
                "XDG_STATE_HOME is unset), else /tmp/zelsdk-UID/backplane; it is made with the\n"
                "default rack when missing.\n"
                "Exit status: 0 done; 1 the backplane cannot be used or is busy, or the output\n"
                "cannot be written; 2 bad input, nothing changed.\n"
                "'zelsim COMMAND --help' describes one command; 'zelsim --version' the version.\n");
}

// Matches the whole name, case included, and returns nullptr when nothing matches, so the caller
// must check before dereferencing.
const Subcommand* FindCommand(std::string_view name)
{
    for (const Subcommand* command : commands) {
        if (name == command->name)
            return command;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    tool::SetProgramName("zelsim");
    tool::PrepareStandardStreams();
    // With argc 0, argc - 1 would be -1 and convert to a huge size, hence the explicit zero.
    std::span<char*> args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
    if (args.empty())
        tool::DieBadInput("missing command (see zelsim --help)");
    std::string_view name(args[0]);
    if (name == "--help" || name == "-h" || name == "help") {
        PrintHelp();
        tool::FinishOutput();
        return EXIT_SUCCESS;
    }
    if (name == "--version")
        tool::PrintVersionAndExit("zelsim");
    const Subcommand* command = FindCommand(name);
    // The lines below dereference command, so they rely on DieBadInput not returning.
    if (command == nullptr)
        tool::DieBadInput("unknown command '%s' (see zelsim --help)", args[0]);
    // For "zelsim get 3", args is {get, 3} and the command receives {3}; the span may be empty.
    std::span<char*> commandArgs = args.subspan(1);
    zelsim::HandleHelp(*command, commandArgs);
    int status = command->run(*command, commandArgs);
    // Runs after the command has printed and before its status is returned, whatever that status
    // is.
    tool::FinishOutput();
    return status;
}
