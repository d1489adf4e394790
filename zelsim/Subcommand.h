#pragma once

// One zelsim subcommand: its name, what it takes and does (for --help), and
// the function that runs it on the arguments after its name.

#include <span>

namespace zelsim {

struct Subcommand {
    const char* name;
    const char* arguments;     // as the usage line shows them, e.g. "SLOT WORD"
    const char* moreArguments; // a second form of the arguments, or nullptr
    const char* summary;       // a few words, for the list of commands
    const char* description;   // its --help text
    int (*run)(const Subcommand& self, std::span<char*> args);
};

extern const Subcommand statusCommand;
extern const Subcommand getCommand;
extern const Subcommand insertCommand;
extern const Subcommand removeCommand;
extern const Subcommand setDiCommand;
extern const Subcommand pulseDiCommand;
extern const Subcommand loopbackCommand;
extern const Subcommand faultCommand;
extern const Subcommand wireCommand;
extern const Subcommand unwireCommand;
extern const Subcommand stuckCommand;
extern const Subcommand powerCycleCommand;
extern const Subcommand watchdogCommand;
extern const Subcommand traceCommand;
extern const Subcommand watchCommand;
extern const Subcommand resetCommand;
extern const Subcommand serveCommand;
extern const Subcommand runCommand;

} // namespace zelsim
