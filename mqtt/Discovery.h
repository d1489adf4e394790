#pragma once

// Home Assistant's MQTT discovery records of a rack, so that each channel
// shows up as an entity without being set up by hand: a binary sensor per
// input, a switch per output (a binary sensor too when zelmqtt is
// read-only), all on the per-channel topics, available while PREFIX/status
// is online, and grouped as one device per rack. Records are retained under
// homeassistant/COMPONENT/NODE/OBJECT/config; an empty retained message
// takes one away again.

#include "MqttConfig.h"
#include "Topics.h"

#include <string>
#include <vector>

namespace mqtt {

struct DiscoveryRecord {
    std::string topic;
    std::string payload;
};

// The records of a slot's channels: inputs 1 to diChannels, outputs 1 to
// doChannels.
std::vector<DiscoveryRecord> DiscoveryRecords(const MqttConfig& config, int slot, int diChannels, int doChannels);

// The topic of one channel's record, for taking it away. side is "di" or
// "do".
std::string DiscoveryTopic(const MqttConfig& config, int slot, const std::string& side, int channel);

} // namespace mqtt
