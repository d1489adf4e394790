#include "BridgedSlotText.h"
#include "ToolCommon.h"

#include "Die.h"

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
    backplane.Slots().RemoveModule(config.slot);
    return 0;
}

} // namespace

const Subcommand removeCommand{
    "remove",
    "SLOT",
    nullptr,
    "take the module out of a slot",
    "Takes the module out of a slot; calls on the slot fail from then on.\n"
    "The slot's faults stay.\n",
    Run,
};

} // namespace zelsim
