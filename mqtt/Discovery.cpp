/*
 * Builds the records that announce a slot's channels to Home Assistant. DiscoveryRecords makes one
 * per channel through Record, which gets its topic from DiscoveryTopic. A caller can therefore
 * work out a record's topic again later, to remove it, as long as the configuration is the same.
 */
#include "Discovery.h"

#include <nlohmann/json.hpp>

namespace mqtt {

namespace {

// Home Assistant takes letters, digits, _ and - in a node id.
std::string NodeId(const std::string& prefix)
{
    // Works byte by byte: "zelsdk/rack.1" becomes "zelsdk_rack_1", and a letter of two UTF-8 bytes
    // becomes two underscores.
    std::string node;
    for (char c : prefix) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        node += plain ? c : '_';
    }
    return node;
}

const char* Component(const MqttConfig& config, const std::string& side)
{
    return side == "do" && !config.readOnly ? "switch" : "binary_sensor";
}

std::string ObjectId(int slot, const std::string& side, int channel)
{
    return "slot" + std::to_string(slot) + "_" + side + std::to_string(channel);
}

DiscoveryRecord Record(const MqttConfig& config, int slot, const std::string& side, int channel)
{
    Topics topics{config.prefix};
    std::string node = NodeId(config.prefix);
    nlohmann::ordered_json record;
    record["name"] = "Slot " + std::to_string(slot) + (side == "di" ? " input " : " output ") + std::to_string(channel);
    // Input 3 of slot 2 under the prefix zelsdk/rack.1 gets zelsdk_rack_1_slot2_di3.
    record["unique_id"] = node + "_" + ObjectId(slot, side, channel);
    record["state_topic"] = topics.Channel(slot, side, channel);
    record["payload_on"] = "1";
    record["payload_off"] = "0";
    // A binary sensor takes no commands, so a read-only configuration leaves these keys out for
    // outputs as well.
    if (std::string(Component(config, side)) == "switch") {
        record["command_topic"] = topics.ChannelCommand(slot, channel);
        record["state_on"] = "1";
        record["state_off"] = "0";
        record["qos"] = config.qos;
    }
    record["availability_topic"] = topics.Status();
    record["payload_available"] = "online";
    record["payload_not_available"] = "offline";
    // The same identifiers in every record make Home Assistant show the channels under one device.
    record["device"] = {{"identifiers", {node}},
                        {"name", "zelsdk rack " + config.prefix},
                        {"manufacturer", "zelsdk"},
                        {"model", "zelsdk rack"}};
    return DiscoveryRecord{DiscoveryTopic(config, slot, side, channel), record.dump()};
}

} // namespace

// Output 3 of slot 2 may be homeassistant/switch/zelsdk_rack_1/slot2_do3/config, with
// binary_sensor in place of switch when read-only.
std::string DiscoveryTopic(const MqttConfig& config, int slot, const std::string& side, int channel)
{
    return std::string("homeassistant/") + Component(config, side) + "/" + NodeId(config.prefix) + "/" +
           ObjectId(slot, side, channel) + "/config";
}

std::vector<DiscoveryRecord> DiscoveryRecords(const MqttConfig& config, int slot, int diChannels, int doChannels)
{
    std::vector<DiscoveryRecord> records;
    for (int channel = 1; channel <= diChannels; ++channel)
        records.push_back(Record(config, slot, "di", channel));
    for (int channel = 1; channel <= doChannels; ++channel)
        records.push_back(Record(config, slot, "do", channel));
    return records;
}

} // namespace mqtt
