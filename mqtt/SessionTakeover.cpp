#include "SessionTakeover.h"

#include <mqtt_protocol.h>

namespace mqtt {

namespace {

// Reconnecting at the first back-off, two rivals take the session from each
// other every tenth of a second or so; a broker restarted or lost is seen
// long after a connection was made.
constexpr std::chrono::milliseconds kAtOnce(1000);

std::string Said(const std::string& clientId, const std::string& how)
{
    return how + " another client connected with client id \"" + clientId +
           "\" (session taken over): if it is another zelmqtt, give each rack a client_id of its own";
}

} // namespace

std::optional<std::string> SessionTakeover::Lost(int code, Clock::time_point now, const std::string& clientId)
{
    if (code == MQTT_RC_SESSION_TAKEN_OVER)
        return Said(clientId, "the broker gave the session away, as");
    closedAtOnce_ = now - connectedAt_ < kAtOnce ? closedAtOnce_ + 1 : 0;
    if (closedAtOnce_ >= 2)
        return Said(clientId, "the broker closed two connections in a row as soon as it took them, as it does when");
    return std::nullopt;
}

} // namespace mqtt
