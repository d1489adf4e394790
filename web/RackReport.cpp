/*
 * Turns a slot's snapshot, and its bridge's view when there is one, into the JSON object for the
 * page. SlotJson asks LinkDownReason for the cause and takes the link state from the answer: an
 * empty text means up. Both work on their arguments alone and keep nothing between calls.
 */
#include "RackReport.h"

namespace web {

std::string LinkDownReason(const backplane::BridgedSlotView& view)
{
    if (view.serves)
        return {};
    if (!view.sinceBeat)
        return "no bridge has run";
    // Tested before linkUp: with a limit of 2 s, a beat 3 s old gives this reason whatever linkUp
    // says, while one of exactly 2 s passes on.
    if (*view.sinceBeat > view.beatLimit)
        return "the bridge has stopped";
    if (!view.linkUp)
        return view.lastError.empty() ? "the device does not answer" : view.lastError;
    if (!view.sinceGoodPoll)
        return "no poll answered yet";
    // What is left once the beat is in time, the link is up and a poll has been answered, yet
    // serves is false.
    return "the device's last answer is too old";
}

nlohmann::json SlotJson(int slot, const backplane::SlotSnapshot& snapshot,
                        const std::optional<backplane::BridgedSlotView>& bridged)
{
    const backplane::SlotConfig& config = snapshot.config;
    nlohmann::json faults = nlohmann::json::array();
    for (int call = 0; call < backplane::kFaultCallCount; ++call)
        if (config.Faulted(static_cast<backplane::FaultCall>(call)))
            faults.push_back(backplane::FaultCallName(static_cast<backplane::FaultCall>(call)));
    std::string link = "none";
    std::string why;
    std::string endpoint;
    if (bridged) {
        why = LinkDownReason(*bridged);
        link = why.empty() ? "up" : "down";
        endpoint = bridged->endpoint;
    }
    return {
        {"slot", slot},
        {"present", config.HoldsModule()},
        {"di_channels", config.HoldsModule() ? config.diChannels : 0},
        {"do_channels", config.HoldsModule() ? config.doChannels : 0},
        {"bridged", config.bridged},
        {"loopback", config.loopback},
        {"faults", faults},
        {"link", link},
        {"why", why},
        {"endpoint", endpoint},
        {"di", snapshot.levels.diWord},
        {"do", snapshot.levels.doWord},
        {"di_high", snapshot.highLatches.diWord},
        {"do_high", snapshot.highLatches.doWord},
        {"di_low", snapshot.lowLatches.diWord},
        {"do_low", snapshot.lowLatches.doWord},
    };
}

} // namespace web
