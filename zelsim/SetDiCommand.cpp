/*
 * Sets all inputs of one slot to a word. Both arguments are parsed before the backplane is opened,
 * and the checks and the write then happen under one admin lock.
 */
#include "BridgedSlotText.h"
#include "ToolCommon.h"

namespace zelsim {

namespace {

struct Config {
    int slot;
    std::uint32_t word;
};

Config ParseConfig(const Subcommand& self, std::span<char*> args)
{
    static constexpr const char* names[] = {"SLOT", "WORD"};
    ExpectArguments(self, args, names);
    return Config{ParseSlot(self, args[0]), ParseWord(self, "WORD", args[1])};
}

int Run(const Subcommand& self, std::span<char*> args)
{
    Config config = ParseConfig(self, args);
    ToolBackplane backplane;
    // Held until Run returns, so that no other zelsim changes the module or its wires between the
    // checks and the write.
    backplane::AdminLock lock = backplane.Lock();
    RefuseBridgedSlot(self, backplane, config.slot);
    // An empty slot is refused here too. With free inputs 0xff, WORD 0xff passes and 0x100 does
    // not.
    ExpectFreeInputs(self, backplane, config.slot, "WORD", config.word);
    if (!backplane.Slots().SetInputs(config.slot, config.word))
        DieCorruptSlot(backplane, config.slot);
    return 0;
}

} // namespace

const Subcommand setDiCommand{
    "set-di",
    "SLOT WORD",
    nullptr,
    "set the inputs, latching their edges",
    "Sets the slot's inputs to WORD (0x hex or decimal; bit n-1 is input n),\n"
    "latching their edges. WORD must fit the module's inputs; in loopback, the\n"
    "inputs that follow an output cannot be set.\n",
    Run,
};

} // namespace zelsim
