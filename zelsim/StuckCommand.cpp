/*
 * Sticks one channel of a module at a level, or frees it. Parsing settles what can be judged from
 * the text alone; whether the slot holds a module and has that channel is checked afterwards,
 * under the admin lock that also covers the change.
 */
#include "BridgedSlotText.h"
#include "ToolCommon.h"

#include "ChannelRange.h"
#include "Die.h"

#include <string_view>

namespace zelsim {

namespace {

struct Config {
    int slot;
    tool::ChannelRange channel;
    backplane::StuckLevel level;
};

// Takes the three lowercase words exactly; "High" or "1" is refused.
backplane::StuckLevel ParseLevel(const Subcommand& self, const char* text)
{
    std::string_view level(text);
    if (level == "high")
        return backplane::StuckLevel::High;
    if (level == "low")
        return backplane::StuckLevel::Low;
    if (level == "off")
        return backplane::StuckLevel::Off;
    // Does not return, which is why the function can end without a value.
    tool::DieBadInput("%s: '%s' is not high, low or off", self.name, text);
}

Config ParseConfig(const Subcommand& self, std::span<char*> args)
{
    static constexpr const char* names[] = {"SLOT", "CHANNEL", "high|low|off"};
    ExpectArguments(self, args, names);
    std::optional<tool::ChannelRange> channel = tool::ParseChannels(args[1]);
    // A channel argument can also be a range, so DI1-8 parses with width 8. It is refused here
    // because the command sticks a single channel.
    if (!channel || channel->width != 1)
        tool::DieBadInput("%s: CHANNEL '%s' is not DI<n> or DO<n>", self.name, args[1]);
    return Config{ParseSlot(self, args[0]), *channel, ParseLevel(self, args[2])};
}

int Run(const Subcommand& self, std::span<char*> args)
{
    Config config = ParseConfig(self, args);
    ToolBackplane backplane;
    // Keeps the module checked below from being removed or exchanged by another zelsim before
    // SetStuck runs.
    backplane::AdminLock lock = backplane.Lock();
    RefuseBridgedSlot(self, backplane, config.slot);
    // Ends the command when the slot is empty, so the channel counts below belong to a module.
    backplane::SlotConfig slot = OccupiedConfig(self, backplane, config.slot);
    int channels = config.channel.output ? slot.doChannels : slot.diChannels;
    // first counts from 1, so a channel equal to the count is the last valid one: on a module with
    // 8 outputs DO8 passes and DO9 is refused.
    if (config.channel.first > channels)
        tool::DieBadInput("%s: slot %d has %d %s channels", self.name, config.slot, channels,
                          config.channel.output ? "DO" : "DI");
    backplane.Slots().SetStuck(config.slot, config.channel.output, config.channel.first, config.level);
    return 0;
}

} // namespace

const Subcommand stuckCommand{
    "stuck",
    "SLOT DI<n>|DO<n> high|low|off",
    nullptr,
    "stick a channel at a level, or free it",
    "Sticks one channel of a simulated module at a level, as a welded relay or a\n"
    "broken input stage does: a stuck input ignores what drives it (set-di, a\n"
    "wire, loopback), a stuck output reads back its level whatever the program\n"
    "writes, and the write still succeeds. A stuck channel's edges are not\n"
    "latched. off frees the channel: a wired or looped input takes its source's\n"
    "level again, any other channel stays until it is next driven. zelsim reset\n"
    "and removing the module free every channel.\n",
    Run,
};

} // namespace zelsim
