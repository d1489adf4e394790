#include "SlotReport.h"

#include "MqttOrigin.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace mqtt {

namespace {

// A bridged slot's link is down when the calls refuse it for its bridge or
// device; a read faulted on purpose says nothing of the link, and the
// bridge's own record tells it then.
bool LinkUp(const backplane::Backplane& backplane, int slot, const backplane::SlotConfig& config)
{
    backplane::ModuleResult<backplane::WordPair> read =
        backplane.Module(kMqttOrigin).ReadLevels(slot, config.diChannels, config.doChannels);
    if (read)
        return true;
    if (read.Why() == backplane::Refusal::BridgeDown)
        return false;
    return backplane.Bridged().View(slot).linkUp;
}

void AddStuck(nlohmann::ordered_json& stuck, const char* side, std::uint32_t high, std::uint32_t low)
{
    for (int channel = 1; channel <= backplane::kMaxChannels; ++channel) {
        std::uint32_t bit = 1u << (channel - 1);
        if (((high | low) & bit) != 0)
            stuck[side + std::to_string(channel)] = (high & bit) != 0 ? "high" : "low";
    }
}

nlohmann::ordered_json WiresOf(const std::vector<backplane::Wire>& wires)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const backplane::Wire& wire : wires) {
        list.push_back({{"from", backplane::DrivingEndText(wire)},
                        {"to", backplane::DrivenEndText(wire)},
                        {"inverted", wire.inverted}});
    }
    return list;
}

} // namespace

SlotReport ReportSlot(const backplane::Backplane& backplane, int slot)
{
    backplane::SlotSnapshot snapshot = backplane.Simulator(kMqttOrigin).Snapshot(slot);
    SlotReport report;
    report.slot = slot;
    if (!snapshot.config.HoldsModule())
        return report;
    report.empty = false;
    report.diChannels = snapshot.config.diChannels;
    report.doChannels = snapshot.config.doChannels;
    report.di = snapshot.levels.diWord;
    report.doWord = snapshot.levels.doWord;
    report.diHigh = snapshot.highLatches.diWord;
    report.diLow = snapshot.lowLatches.diWord;
    report.doHigh = snapshot.highLatches.doWord;
    report.doLow = snapshot.lowLatches.doWord;
    report.bridged = snapshot.config.bridged;
    report.linkUp = !report.bridged || LinkUp(backplane, slot, snapshot.config);
    report.faults = snapshot.moduleFaults;
    for (const backplane::Wire& wire : backplane.Simulator().Wires()) {
        if (wire.fromSlot == slot || wire.toSlot == slot)
            report.wires.push_back(wire);
    }
    return report;
}

std::string HexWord(std::uint32_t word)
{
    // "0x", eight digits and the terminator take 11 bytes at most.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", word);
    return text;
}

std::string StateMessage(const SlotReport& report, std::string_view time)
{
    nlohmann::ordered_json message;
    message["slot"] = report.slot;
    if (report.empty) {
        message["empty"] = true;
        return message.dump();
    }
    message["di_channels"] = report.diChannels;
    message["do_channels"] = report.doChannels;
    message["di"] = HexWord(report.di);
    message["do"] = HexWord(report.doWord);
    message["di_high"] = HexWord(report.diHigh);
    message["di_low"] = HexWord(report.diLow);
    message["do_high"] = HexWord(report.doHigh);
    message["do_low"] = HexWord(report.doLow);
    message["bridged"] = report.bridged;
    message["link"] = report.linkUp ? "up" : "down";
    message["time"] = time;
    nlohmann::ordered_json stuck = nlohmann::ordered_json::object();
    AddStuck(stuck, "DI", report.faults.stuck.diHigh, report.faults.stuck.diLow);
    AddStuck(stuck, "DO", report.faults.stuck.doHigh, report.faults.stuck.doLow);
    message["stuck"] = stuck;
    message["watchdog"] = backplane::WatchdogStateName(report.faults.watchdog);
    message["wires"] = WiresOf(report.wires);
    return message.dump();
}

std::string UtcTimeNow()
{
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Taken from the same now as the seconds, so the fraction fits them: a count of 1700000000123
    // leaves 123.
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
    return text;
}

} // namespace mqtt
