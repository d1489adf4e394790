/*
 * Puts a module with given channel counts and a power-on word into an empty slot. The arguments
 * are checked against each other before the backplane is opened; the slot is checked under the
 * admin lock, which is held until the module is in.
 */
#include "BridgedSlotText.h"
#include "ToolCommon.h"

#include "Die.h"

#include <vector>

namespace zelsim {

namespace {

struct Config {
    int slot;
    int diChannels;
    int doChannels;
    std::uint32_t powerOnWord;
};

Config ParseConfig(const Subcommand& self, std::span<char*> args)
{
    // A copy, because taking the option out shortens the list; what remains must match the three
    // names.
    std::vector<char*> rest(args.begin(), args.end());
    const char* powerOn = TakeOptionValue(self, rest, "--power-on");
    static constexpr const char* names[] = {"SLOT", "DI_CH", "DO_CH"};
    ExpectArguments(self, rest, names);
    // Braced initializers run left to right, so with several bad arguments the leftmost of these
    // is the one reported.
    Config config{ParseSlot(self, rest[0]), ParseChannelCount(self, "DI_CH", rest[1]),
                  ParseChannelCount(self, "DO_CH", rest[2]),
                  powerOn != nullptr ? ParseWord(self, "--power-on", powerOn) : 0};
    // With 4 outputs the mask is 0xf, so 0x10 is refused and 0xf accepted. The default 0 fits any
    // count, so powerOn is not null in the message.
    if ((config.powerOnWord & ~backplane::ChannelMask(config.doChannels)) != 0)
        tool::DieBadInput("%s: --power-on %s does not fit %d outputs", self.name, powerOn, config.doChannels);
    return config;
}

int Run(const Subcommand& self, std::span<char*> args)
{
    Config config = ParseConfig(self, args);
    ToolBackplane backplane;
    backplane::AdminLock lock = backplane.Lock();
    // Comes before the test for an occupied slot, so that a bridged one is refused with the
    // bridge's name.
    RefuseBridgedSlot(self, backplane, config.slot);
    if (backplane.Slots().Config(config.slot).present)
        tool::DieBadInput("%s: slot %d is occupied", self.name, config.slot);
    backplane.Slots().InsertModule(config.slot, config.diChannels, config.doChannels, config.powerOnWord);
    return 0;
}

} // namespace

const Subcommand insertCommand{
    "insert",
    "SLOT DI_CH DO_CH [--power-on WORD]",
    nullptr,
    "put a module into an empty slot",
    "Puts a module with DI_CH inputs and DO_CH outputs (1 to 32 each) into an\n"
    "empty slot, all its words and latches 0, loopback off, but its outputs at\n"
    "the power-on WORD (default 0), where a power cycle puts them too. The\n"
    "slot's faults stay as they were.\n",
    Run,
};

} // namespace zelsim
