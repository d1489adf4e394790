/*
 * Puts wires and the reasons a wire is refused into words, and finds a wire that a choice of
 * inputs would cut in two.
 */
#include "Rig.h"

namespace backplane {

namespace {

// Slot 3, side "DO", first 1 and width 4 give "3:DO1-4"; with width 1 it is "3:DO1".
std::string EndText(int slot, const char* side, int first, int width)
{
    std::string text = std::to_string(slot) + ":" + side + std::to_string(first);
    if (width > 1)
        text += "-" + std::to_string(first + width - 1);
    return text;
}

} // namespace

std::string DrivingEndText(const Wire& wire)
{
    return EndText(wire.fromSlot, "DO", wire.fromFirst, wire.width);
}

std::string DrivenEndText(const Wire& wire)
{
    return EndText(wire.toSlot, "DI", wire.toFirst, wire.width);
}

std::string WireText(const Wire& wire)
{
    return DrivingEndText(wire) + " " + DrivenEndText(wire) + (wire.inverted ? " inverted" : "");
}

// Returns the first wire with a driven input outside the mask. A wire driving DI3-4 is returned
// when the mask has DI3 alone. One that misses the mask altogether is returned too, so the list
// should hold just wires that touch it, as WiresInto gives them.
std::optional<Wire> WireCutThrough(const std::vector<Wire>& wires, std::uint32_t inputs)
{
    for (const Wire& wire : wires) {
        if ((DrivenInputs(wire) & ~inputs) != 0)
            return wire;
    }
    return std::nullopt;
}

std::string WireClashText(const WireCheck& check, const Wire& wire)
{
    switch (check.clash) {
    case WireClash::None:
        break;
    case WireClash::EmptySlot:
        return "slot " + std::to_string(wire.fromSlot) + " or " + std::to_string(wire.toSlot) + " is empty";
    case WireClash::Bridged:
        return "a real module's channels are its own: slot " + std::to_string(wire.fromSlot) + " or " +
               std::to_string(wire.toSlot) + " is bridged";
    case WireClash::OutOfRange:
        return DrivingEndText(wire) + " or " + DrivenEndText(wire) + " is not within its module";
    case WireClash::Looped:
        return DrivenEndText(wire) + " follows its outputs in loopback";
    case WireClash::Driven:
        return DrivenEndText(wire) + " is already driven by " + WireText(check.clashing);
    // Here the clashing wire is the first on the existing way back, not one that drives the same
    // inputs.
    case WireClash::Loop:
        return "it would make a loop: the outputs of slot " + std::to_string(wire.toSlot) + " reach slot " +
               std::to_string(wire.fromSlot) + " through " + WireText(check.clashing);
    }
    return "";
}

} // namespace backplane
