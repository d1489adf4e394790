/*
 * Restarts a module, with an optional time during which its calls fail. Once the arguments are
 * parsed, Run takes the admin lock, turns away bridged slots, has the slot checked for a module,
 * and hands the restart to the backplane as one call.
 */
#include "BridgedSlotText.h"
#include "ToolCommon.h"

#include <vector>

namespace zelsim {

namespace {

struct Config {
    int slot;
    std::uint32_t offMs;
};

Config ParseConfig(const Subcommand& self, std::span<char*> args)
{
    std::vector<char*> rest(args.begin(), args.end());
    const char* offMs = TakeOptionValue(self, rest, "--off-ms");
    static constexpr const char* names[] = {"SLOT"};
    ExpectArguments(self, rest, names);
    // Without the option the off time is 0.
    return Config{ParseSlot(self, rest[0]), offMs != nullptr ? ParseMilliseconds(self, "--off-ms", offMs) : 0};
}

int Run(const Subcommand& self, std::span<char*> args)
{
    Config config = ParseConfig(self, args);
    ToolBackplane backplane;
    backplane::AdminLock lock = backplane.Lock();
    RefuseBridgedSlot(self, backplane, config.slot);
    // Called for its check alone; the config it returns is not needed.
    OccupiedConfig(self, backplane, config.slot);
    backplane.Slots().PowerCycle(config.slot, config.offMs);
    return 0;
}

} // namespace

const Subcommand powerCycleCommand{
    "power-cycle",
    "SLOT [--off-ms N]",
    nullptr,
    "restart a module",
    "Restarts a simulated module as a power cycle does: its latches empty and its\n"
    "outputs at the power-on word (0, or what insert --power-on set), in one\n"
    "change, with the inputs it drives brought along. For N ms (default 0) every\n"
    "call on the slot fails, as on a module that is starting. The inputs keep\n"
    "their levels. An armed watchdog counts from the end of the off time.\n",
    Run,
};

} // namespace zelsim
