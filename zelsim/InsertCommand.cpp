#include "BridgedSlotText.h"
#include "ToolCommon.h"

#include "Die.h"

namespace zelsim {

namespace {

struct Config {
    int slot;
    int diChannels;
    int doChannels;
};

Config ParseConfig(const Subcommand& self, std::span<char*> args)
{
    static constexpr const char* names[] = {"SLOT", "DI_CH", "DO_CH"};
    ExpectArguments(self, args, names);
    return Config{ParseSlot(self, args[0]), ParseChannelCount(self, "DI_CH", args[1]),
                  ParseChannelCount(self, "DO_CH", args[2])};
}

int Run(const Subcommand& self, std::span<char*> args)
{
    Config config = ParseConfig(self, args);
    ToolBackplane backplane;
    backplane::AdminLock lock = backplane.Lock();
    RefuseBridgedSlot(self, backplane, config.slot);
    if (backplane.Slots().Config(config.slot).present)
        tool::DieBadInput("%s: slot %d is occupied", self.name, config.slot);
    backplane.Slots().InsertModule(config.slot, config.diChannels, config.doChannels);
    return 0;
}

} // namespace

const Subcommand insertCommand{
    "insert",
    "SLOT DI_CH DO_CH",
    nullptr,
    "put a module into an empty slot",
    "Puts a module with DI_CH inputs and DO_CH outputs (1 to 32 each) into an\n"
    "empty slot, all its words and latches 0, loopback off. The slot's faults\n"
    "stay as they were.\n",
    Run,
};

} // namespace zelsim
