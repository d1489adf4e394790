/*
 * Switches a simulated failure on or off, either for opening the port or for one call on one slot.
 * The first argument picks the form. ParseConfig settles all arguments before Run opens the
 * backplane and takes the admin lock, so bad input changes nothing.
 */
#include "ToolCommon.h"

#include "Die.h"

#include <optional>
#include <string_view>

namespace zelsim {

namespace {

// Either the open fault, or one call's fault on one slot.
struct Config {
    // When true, call and slot hold mere fillers (Read and 0), which Run does not look at.
    bool open;
    backplane::FaultCall call;
    int slot;
    bool on;
};

Config ParseConfig(const Subcommand& self, std::span<char*> args)
{
    // An empty list must not reach args[0]; it goes on to the slot form, whose argument check
    // deals with it.
    if (!args.empty() && std::string_view(args[0]) == "open") {
        static constexpr const char* names[] = {"open", "on|off"};
        ExpectArguments(self, args, names);
        return Config{true, backplane::FaultCall::Read, 0, ParseOnOff(self, args[1])};
    }
    static constexpr const char* names[] = {"CALL", "SLOT", "on|off"};
    ExpectArguments(self, args, names);
    std::optional<backplane::FaultCall> call = backplane::FindFaultCall(args[0]);
    if (!call)
        tool::DieBadInput("%s: CALL '%s' is not open, read, latch-high, latch-low, clear or write", self.name, args[0]);
    return Config{false, *call, ParseSlot(self, args[1]), ParseOnOff(self, args[2])};
}

int Run(const Subcommand& self, std::span<char*> args)
{
    Config config = ParseConfig(self, args);
    ToolBackplane backplane;
    backplane::AdminLock lock = backplane.Lock();
    // Run does not ask whether the slot holds a module, in keeping with faults that stay when one
    // is removed.
    if (config.open)
        backplane.Slots().SetOpenFault(config.on);
    else
        backplane.Slots().SetFault(config.slot, config.call, config.on);
    return 0;
}

} // namespace

const Subcommand faultCommand{
    "fault",
    "CALL SLOT on|off",
    "open on|off",
    "make a call fail, or uart_Open",
    "While on, CALL fails for SLOT. CALL is read (zel_ReadDIO), latch-high or\n"
    "latch-low (zel_ReadDIOLatch with latch type 1 or 0), clear (zel_ClearDIOLatch)\n"
    "or write (zel_WriteDO). A slot's faults stay when its module is removed or\n"
    "inserted. \"fault open on\" makes uart_Open return NULL until \"fault open off\".\n",
    Run,
};

} // namespace zelsim
