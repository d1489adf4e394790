#pragma once

// A command that came in over MQTT, carried out on the backplane through the
// module side (the same rules as the six calls: a bridged slot's write is
// confirmed by its device), and its result as the message zelmqtt answers
// with: {"ok":true} or {"ok":false,"error":"..."}. A command that is not
// well formed changes nothing and says why.

#include "MqttConfig.h"
#include "Topics.h"

#include "Backplane.h"

#include <string>
#include <string_view>

namespace mqtt {

// Payloads longer than this are refused unread: no command needs more.
inline constexpr std::size_t kLongestCommand = 1024;

// The result message of the command that meaning and payload make. A
// read-only zelmqtt refuses every command, and every one refuses the slots
// it does not publish.
std::string RunCommand(const backplane::Backplane& backplane, const TopicMeaning& meaning, std::string_view payload,
                       const MqttConfig& config);

} // namespace mqtt
