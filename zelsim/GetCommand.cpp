/*
 * Prints one slot as a single line of pairs. The line is built in full from a snapshot, the
 * bridge's view and the wire list, and printed only after the backplane has been checked. It
 * changes nothing and takes no admin lock.
 */
#include "BridgedSlotText.h"
#include "RigText.h"
#include "SlotFormat.h"
#include "ToolCommon.h"

#include <cstdio>
#include <string>

namespace zelsim {

namespace {

struct Config {
    int slot;
};

Config ParseConfig(const Subcommand& self, std::span<char*> args)
{
    static constexpr const char* names[] = {"SLOT"};
    ExpectArguments(self, args, names);
    return Config{ParseSlot(self, args[0])};
}

int Run(const Subcommand& self, std::span<char*> args)
{
    Config config = ParseConfig(self, args);
    ToolBackplane backplane;
    backplane::SlotSnapshot snapshot = backplane.Slots().Snapshot(config.slot);
    std::string line = SlotLine(config.slot, snapshot) + BridgedPairs(backplane, config.slot);
    // An empty slot gets no rig pairs, and the wires are not read for it.
    if (snapshot.config.HoldsModule())
        line += RigPairs(config.slot, snapshot, backplane.Slots().Wires());
    // Has to follow the last read and precede the print: a backplane found cut short then ends the
    // command before a line built from it goes out.
    DieIfCutShort(backplane);
    std::printf("%s\n", line.c_str());
    return 0;
}

} // namespace

const Subcommand getCommand{
    "get",
    "SLOT",
    nullptr,
    "one slot as key=value pairs",
    "Prints one line of key=value pairs: slot di_channels do_channels di do\n"
    "di_high di_low do_high do_low loopback; words are lowercase 0x hex.\n"
    "A real module kept in step by zelbridge adds bridged=on link=up|down\n"
    "since_poll_ms=N (- before the first poll) endpoint=\"...\" last_error=\"...\"\n"
    "down_reason=\"...\"; the link is up exactly while the library's calls may use\n"
    "the slot, and the reason says what fails them.\n"
    "A wired or faulted module adds, each only where it has it:\n"
    "wires=2:DO1-8>5:DI9-16[:inverted],... stuck=DI4:high,DO2:low\n"
    "watchdog=armed|tripped power=off.\n"
    "An empty slot prints: slot=N empty\n",
    Run,
};

} // namespace zelsim
