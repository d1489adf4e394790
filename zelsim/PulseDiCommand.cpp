/*
 * Pulses the inputs given in a mask. Under the admin lock, Run first rules out bridged slots and
 * inputs that are not free, then leaves both edges to a single backplane call.
 */
#include "BridgedSlotText.h"
#include "ToolCommon.h"

namespace zelsim {

namespace {

struct Config {
    int slot;
    std::uint32_t mask;
};

Config ParseConfig(const Subcommand& self, std::span<char*> args)
{
    static constexpr const char* names[] = {"SLOT", "MASK"};
    ExpectArguments(self, args, names);
    return Config{ParseSlot(self, args[0]), ParseWord(self, "MASK", args[1])};
}

int Run(const Subcommand& self, std::span<char*> args)
{
    Config config = ParseConfig(self, args);
    ToolBackplane backplane;
    backplane::AdminLock lock = backplane.Lock();
    RefuseBridgedSlot(self, backplane, config.slot);
    ExpectFreeInputs(self, backplane, config.slot, "MASK", config.mask);
    // The mask has passed its check by now, so a false result is reported as a corrupt slot and
    // not as bad input.
    if (!backplane.Slots().PulseInputs(config.slot, config.mask))
        DieCorruptSlot(backplane, config.slot);
    return 0;
}

} // namespace

const Subcommand pulseDiCommand{
    "pulse-di",
    "SLOT MASK",
    nullptr,
    "pulse inputs, latching both edges",
    "Drives the inputs in MASK (0x hex or decimal) to the other level and back,\n"
    "latching both edges. MASK must fit the module's inputs; in loopback, the\n"
    "inputs that follow an output cannot be pulsed.\n",
    Run,
};

} // namespace zelsim
