#include "RigText.h"
#include "ToolCommon.h"

#include "ChannelRange.h"
#include "Die.h"

#include <optional>
#include <string>
#include <vector>

namespace zelsim {

namespace {

tool::ChannelRange ParseEnd(const Subcommand& self, const char* what, const char* text, bool output)
{
    std::optional<tool::ChannelRange> end = tool::ParseSlotChannels(text);
    if (!end || end->output != output || end->slot > backplane::kSlotCount)
        tool::DieBadInput("%s: %s '%s' is not SLOT:%s<first>-<last>", self.name, what, text, output ? "DO" : "DI");
    return *end;
}

backplane::Wire ParseWire(const Subcommand& self, std::span<char*> args)
{
    std::vector<char*> rest(args.begin(), args.end());
    bool inverted = TakeFlag(rest, "--invert");
    static constexpr const char* names[] = {"FROM", "TO"};
    ExpectArguments(self, rest, names);
    tool::ChannelRange from = ParseEnd(self, "FROM", rest[0], true);
    tool::ChannelRange to = ParseEnd(self, "TO", rest[1], false);
    if (from.width != to.width)
        tool::DieBadInput("%s: %s has %d channels and %s %d", self.name, rest[0], from.width, rest[1], to.width);
    return backplane::Wire{from.slot, from.first, to.slot, to.first, from.width, inverted};
}

int RunWire(const Subcommand& self, std::span<char*> args)
{
    backplane::Wire wire = ParseWire(self, args);
    ToolBackplane backplane;
    backplane::AdminLock lock = backplane.Lock();
    backplane::WireCheck check = backplane.Slots().CheckWire(wire);
    if (check.clash != backplane::WireClash::None)
        tool::DieBadInput("%s: %s refused: %s", self.name, backplane::WireText(wire).c_str(),
                          backplane::WireClashText(check, wire).c_str());
    backplane.Slots().AddWire(wire);
    return 0;
}

int RunUnwire(const Subcommand& self, std::span<char*> args)
{
    static constexpr const char* names[] = {"TO"};
    ExpectArguments(self, args, names);
    tool::ChannelRange to = ParseEnd(self, "TO", args[0], false);
    std::uint32_t inputs = backplane::ChannelMask(to.width) << (to.first - 1);
    ToolBackplane backplane;
    backplane::AdminLock lock = backplane.Lock();
    std::vector<backplane::Wire> wires = backplane.Slots().WiresInto(to.slot, inputs);
    if (wires.empty())
        tool::DieBadInput("%s: no wire drives %s", self.name, args[0]);
    if (std::optional<backplane::Wire> cut = backplane::WireCutThrough(wires, inputs))
        tool::DieBadInput("%s: %s cuts through %s; unwire all of %s", self.name, args[0],
                          backplane::WireText(*cut).c_str(), backplane::DrivenEndText(*cut).c_str());
    backplane.Slots().RemoveWires(to.slot, inputs);
    return 0;
}

} // namespace

const Subcommand wireCommand{
    "wire",
    "SLOT:DOa-b SLOT:DIc-d [--invert]",
    nullptr,
    "drive inputs from outputs",
    "Wires DO channels a to b of one slot to DI channels c to d of the same slot\n"
    "or another, as many of each: from then on the inputs follow the outputs in\n"
    "the same change, with the edges of both latched, inverted with --invert.\n"
    "The inputs take the outputs' levels at once. A single channel is DO3 or\n"
    "DI5. Refused (exit 2, naming the clash) for a channel outside its module,\n"
    "an input already wired or following its output in loopback, a bridged\n"
    "slot, or a wire that would close a loop between slots. Removing a module\n"
    "removes its wires.\n",
    RunWire,
};

const Subcommand unwireCommand{
    "unwire",
    "SLOT:DIc-d",
    nullptr,
    "take the wires off inputs",
    "Takes off every wire driving DI channels c to d of the slot; those inputs\n"
    "stay where they are and can be set again. Refused when no wire drives them\n"
    "or a wire runs past the range.\n",
    RunUnwire,
};

} // namespace zelsim
