/*
 * Takes a module out of its slot and reports the wires that went with it. The refusals come first,
 * under the admin lock, so nothing has been removed when one of them ends the command.
 */
#include "BridgedSlotText.h"
#include "RigText.h"
#include "ToolCommon.h"

#include "Die.h"

#include <cstdio>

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
    backplane::AdminLock lock = backplane.Lock();
    RefuseBridgedSlot(self, backplane, config.slot);
    if (!backplane.Slots().Config(config.slot).present)
        tool::DieBadInput("%s: slot %d is empty", self.name, config.slot);
    // The removal happens once, before the first pass; the loop merely prints the wires it
    // returned. A module without wires leaves no output.
    for (const backplane::Wire& wire : backplane.Slots().RemoveModule(config.slot))
        std::printf("unwired %s\n", backplane::WireText(wire).c_str());
    return 0;
}

} // namespace

const Subcommand removeCommand{
    "remove",
    "SLOT",
    nullptr,
    "take the module out of a slot",
    "Takes the module out of a slot; calls on the slot fail from then on.\n"
    "The faults of its calls stay; its wires and the module's own faults\n"
    "(stuck channels, watchdog) go with it, a line for each wire taken:\n"
    "unwired 2:DO1-8 5:DI9-16.\n",
    Run,
};

} // namespace zelsim
