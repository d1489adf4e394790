#include "BridgedSlotText.h"

#include "Die.h"

#include <optional>

namespace zelsim {

namespace {

bool Bridged(ToolBackplane& backplane, int slot)
{
    return backplane.Slots().Config(slot).bridged;
}

// "zelbridge pid N", or that no bridge runs for the slots left bridged.
std::string BridgeName(ToolBackplane& backplane)
{
    std::optional<std::uint32_t> pid = backplane.Handle().RunningBridgePid();
    if (!pid)
        return "a zelbridge that is not running";
    return "zelbridge pid " + std::to_string(*pid);
}

std::string SincePoll(const zelsdk::BridgedSlotView& view)
{
    return view.sinceGoodPoll ? std::to_string(view.sinceGoodPoll->count()) : "-";
}

// Quoted text stays one value: no double quote of its own.
std::string Quoted(std::string text)
{
    for (char& c : text) {
        if (c == '"')
            c = '\'';
    }
    return "\"" + text + "\"";
}

} // namespace

void PrintBridgedSlots(std::FILE* out, ToolBackplane& backplane)
{
    zelsdk::BridgedSlots slots = backplane.Handle().Bridged();
    for (int slot = 1; slot <= zelsdk::kSlotCount; ++slot) {
        if (!Bridged(backplane, slot))
            continue;
        zelsdk::BridgedSlotView view = slots.View(slot);
        std::fprintf(out, "slot %d bridged by %s to %s: link %s, last good poll %s ms ago, last error: %s\n", slot,
                     BridgeName(backplane).c_str(), view.endpoint.c_str(), view.linkUp ? "up" : "down",
                     SincePoll(view).c_str(), view.lastError.empty() ? "-" : view.lastError.c_str());
    }
}

std::string BridgedPairs(ToolBackplane& backplane, int slot)
{
    if (!Bridged(backplane, slot))
        return "";
    zelsdk::BridgedSlotView view = backplane.Handle().Bridged().View(slot);
    return std::string(" bridged=on link=") + (view.linkUp ? "up" : "down") + " since_poll_ms=" + SincePoll(view) +
           " endpoint=" + Quoted(view.endpoint) + " last_error=" + Quoted(view.lastError);
}

void RefuseBridgedSlot(const Subcommand& command, ToolBackplane& backplane, int slot)
{
    if (!Bridged(backplane, slot))
        return;
    std::string endpoint = backplane.Handle().Bridged().View(slot).endpoint;
    bool running = backplane.Handle().RunningBridgePid().has_value();
    tool::DieBadInput("%s: slot %d is a real module, bridged by %s to %s; %s", command.name, slot,
                      BridgeName(backplane).c_str(), endpoint.c_str(),
                      running ? "change it in the rack file"
                              : "a new zelbridge takes it over, and 'zelsim reset' empties it");
}

} // namespace zelsim
