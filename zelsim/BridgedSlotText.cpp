/*
 * Puts what the backplane knows of a bridged slot into words: a line for people, key=value pairs,
 * and a refusal for commands that would change it. The first two take a view of the slot and give
 * it to WhyDown, whose empty answer means the link is up, so the state and the reason shown come
 * from one string. Whether the bridge runs is asked of the backplane apart from the view. A slot
 * whose config is not bridged yields no text and no refusal.
 */
#include "BridgedSlotText.h"

#include "Die.h"

#include <chrono>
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
    std::optional<backplane::RunningService> bridge =
        backplane.Handle().RunningServiceOf(backplane::ServiceKind::Bridge);
    // A slot's bridged mark can outlast the process that set it, so a missing bridge is a normal
    // answer here.
    if (!bridge)
        return "a zelbridge that is not running";
    return "zelbridge pid " + std::to_string(bridge->pid);
}

// "-" stands for no good poll so far, which keeps it apart from "0", a good poll less than a
// millisecond ago.
std::string SincePoll(const backplane::BridgedSlotView& view)
{
    return view.sinceGoodPoll ? std::to_string(view.sinceGoodPoll->count()) : "-";
}

std::string Ms(std::chrono::milliseconds length)
{
    return std::to_string(length.count()) + " ms";
}

// Why the calls fail on the slot, by the first part of their own rule that
// fails; "" while they may use it.
std::string WhyDown(ToolBackplane& backplane, const backplane::BridgedSlotView& view)
{
    // The view's own verdict comes first; the tests below only look for the reason. Their order
    // matters: a bridge that has stopped also stops beating, and would otherwise be reported by
    // its old beat.
    if (view.serves)
        return "";
    if (!backplane.Handle().RunningServiceOf(backplane::ServiceKind::Bridge))
        return "the bridge is not running";
    // No beat at all reads "for ever", and a beat exactly beatLimit old still passes.
    if (!view.sinceBeat || *view.sinceBeat > view.beatLimit)
        return "the bridge has not shown it runs for " + (view.sinceBeat ? Ms(*view.sinceBeat) : "ever");
    if (!view.linkUp)
        return "the device does not answer" + (view.lastError.empty() ? "" : ": " + view.lastError);
    if (!view.sinceGoodPoll)
        return "no good poll yet";
    // Whatever is left is put down to an old poll without comparing it to pollLimit. The test
    // above must stay ahead of this line, which dereferences sinceGoodPoll.
    return "no good poll for " + Ms(*view.sinceGoodPoll) + ", over the limit of " + Ms(view.pollLimit);
}

std::string LinkText(const std::string& whyDown)
{
    return whyDown.empty() ? "up" : "down: " + whyDown;
}

// Quoted text stays one value: no double quote of its own.
std::string Quoted(std::string text)
{
    // An error text such as cannot open "x" comes out with single quotes inside; other characters
    // pass unchanged.
    for (char& c : text) {
        if (c == '"')
            c = '\'';
    }
    return "\"" + text + "\"";
}

} // namespace

void PrintBridgedSlots(std::FILE* out, ToolBackplane& backplane)
{
    backplane::BridgedSlots slots = backplane.Handle().Bridged();
    for (int slot = 1; slot <= backplane::kSlotCount; ++slot) {
        if (!Bridged(backplane, slot))
            continue;
        backplane::BridgedSlotView view = slots.View(slot);
        // The temporary strings live until the whole call ends, so their c_str() pointers hold
        // while fprintf reads them.
        std::fprintf(out, "slot %d bridged by %s to %s: link %s, last good poll %s ms ago, last error: %s\n", slot,
                     BridgeName(backplane).c_str(), view.endpoint.c_str(), LinkText(WhyDown(backplane, view)).c_str(),
                     SincePoll(view).c_str(), view.lastError.empty() ? "-" : view.lastError.c_str());
    }
}

// Starts with a space because the caller appends it to a finished slot line. While the link is up
// the pairs end in down_reason="", so the key is there in both states.
std::string BridgedPairs(ToolBackplane& backplane, int slot)
{
    if (!Bridged(backplane, slot))
        return "";
    backplane::BridgedSlotView view = backplane.Handle().Bridged().View(slot);
    std::string whyDown = WhyDown(backplane, view);
    return std::string(" bridged=on link=") + (whyDown.empty() ? "up" : "down") + " since_poll_ms=" + SincePoll(view) +
           " endpoint=" + Quoted(view.endpoint) + " last_error=" + Quoted(view.lastError) +
           " down_reason=" + Quoted(whyDown);
}

// Returns only for a slot that is not bridged. The commands call it after taking the admin lock
// and before their first change, so a refused one leaves the slot as it was. The advice depends on
// whether a bridge is running now.
void RefuseBridgedSlot(const Subcommand& command, ToolBackplane& backplane, int slot)
{
    if (!Bridged(backplane, slot))
        return;
    std::string endpoint = backplane.Handle().Bridged().View(slot).endpoint;
    bool running = backplane.Handle().RunningServiceOf(backplane::ServiceKind::Bridge).has_value();
    tool::DieBadInput("%s: slot %d is a real module, bridged by %s to %s; %s", command.name, slot,
                      BridgeName(backplane).c_str(), endpoint.c_str(),
                      running ? "change it in the rack file"
                              : "a new zelbridge takes it over, and 'zelsim reset' empties it");
}

} // namespace zelsim
