/*
 * Switches a module's loopback, refusing to switch it on where a wire already drives an input that
 * loopback would take over. The checks and the change run under one hold of the admin lock.
 */
#include "BridgedSlotText.h"
#include "SlotFormat.h"
#include "ToolCommon.h"

#include "Die.h"

namespace zelsim {

namespace {

struct Config {
    int slot;
    bool on;
};

Config ParseConfig(const Subcommand& self, std::span<char*> args)
{
    static constexpr const char* names[] = {"SLOT", "on|off"};
    ExpectArguments(self, args, names);
    return Config{ParseSlot(self, args[0]), ParseOnOff(self, args[1])};
}

int Run(const Subcommand& self, std::span<char*> args)
{
    Config config = ParseConfig(self, args);
    ToolBackplane backplane;
    backplane::AdminLock lock = backplane.Lock();
    RefuseBridgedSlot(self, backplane, config.slot);
    backplane::SlotConfig slot = OccupiedConfig(self, backplane, config.slot);
    // Set on the local copy alone, to ask which inputs would be looped if it were on; SetLoopback
    // below makes the real change.
    slot.loopback = true;
    // If loopback would take inputs 0xffff and 0xff00 are wired, the message names 0xff00.
    // Switching off skips this test.
    if (config.on && (slot.LoopedInputs() & slot.wiredInputs) != 0)
        tool::DieBadInput("%s: slot %d's inputs %s are wired; unwire them first", self.name, config.slot,
                          FormatWord(slot.LoopedInputs() & slot.wiredInputs).c_str());
    backplane.Slots().SetLoopback(config.slot, config.on);
    return 0;
}

} // namespace

const Subcommand loopbackCommand{
    "loopback",
    "SLOT on|off",
    nullptr,
    "wire the inputs to the outputs, or not",
    "With loopback on, DI channel n follows DO channel n where both exist, with\n"
    "their edges latched. Switching on brings the inputs to the outputs at once;\n"
    "switching off leaves the inputs where they are.\n",
    Run,
};

} // namespace zelsim
