#include "BridgedSlotText.h"
#include "SlotFormat.h"
#include "ToolCommon.h"

#include "Die.h"

#include <string_view>
#include <vector>

namespace zelsim {

namespace {

struct Config {
    int slot;
    std::uint32_t timeoutMs; // 0 for off
    std::uint32_t safeWord;
};

Config ParseConfig(const Subcommand& self, std::span<char*> args)
{
    std::vector<char*> rest(args.begin(), args.end());
    const char* timeout = TakeOptionValue(self, rest, "--timeout-ms");
    const char* safe = TakeOptionValue(self, rest, "--safe");
    if (timeout == nullptr && safe == nullptr && rest.size() == 2 && std::string_view(rest[1]) == "off")
        return Config{ParseSlot(self, rest[0]), 0, 0};
    static constexpr const char* names[] = {"SLOT"};
    ExpectArguments(self, rest, names);
    if (timeout == nullptr)
        tool::DieBadInput("%s: missing --timeout-ms (usage: %s)", self.name, UsageOf(self, self.arguments).c_str());
    std::uint32_t timeoutMs = ParseMilliseconds(self, "--timeout-ms", timeout);
    if (timeoutMs == 0)
        tool::DieBadInput("%s: --timeout-ms must be at least 1; 'off' takes the watchdog off", self.name);
    return Config{ParseSlot(self, rest[0]), timeoutMs, safe != nullptr ? ParseWord(self, "--safe", safe) : 0};
}

int Run(const Subcommand& self, std::span<char*> args)
{
    Config config = ParseConfig(self, args);
    ToolBackplane backplane;
    backplane::AdminLock lock = backplane.Lock();
    RefuseBridgedSlot(self, backplane, config.slot);
    backplane::SlotConfig slot = OccupiedConfig(self, backplane, config.slot);
    if ((config.safeWord & ~backplane::ChannelMask(slot.doChannels)) != 0)
        tool::DieBadInput("%s: --safe %s does not fit slot %d's %d outputs", self.name,
                          FormatWord(config.safeWord).c_str(), config.slot, slot.doChannels);
    backplane.Slots().SetWatchdog(config.slot, config.timeoutMs, config.safeWord);
    return 0;
}

} // namespace

const Subcommand watchdogCommand{
    "watchdog",
    "SLOT --timeout-ms N [--safe WORD]",
    "SLOT off",
    "arm the host watchdog of a module",
    "Arms the watchdog of a simulated module, as remote I/O modules watch their\n"
    "host: once no write has reached the slot for N ms, its outputs go to the\n"
    "safe WORD (default 0), with their edges latched, at the moment the deadline\n"
    "passed, and the slot shows watchdog=tripped until the next write, which\n"
    "re-arms it. Every write arms it anew. zelsim reset and removing the module\n"
    "take it off.\n",
    Run,
};

} // namespace zelsim
