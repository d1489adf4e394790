#pragma once

// Whether the broker gave zelmqtt's session to another client that
// connected with the same client id, as a second zelmqtt configured with
// this one's id does: the two would take it from each other at every
// reconnect, and each would get the other's commands. MQTT 5 says so with
// the reason "session taken over"; a broker that closes the old connection
// without a word (Debian's mosquitto 2.0) shows it only as connections it
// closes at once, again and again, while it takes new ones: two in a row
// closed within a second of being made are taken for it.

#include <chrono>
#include <optional>
#include <string>

namespace mqtt {

class SessionTakeover {
public:
    using Clock = std::chrono::steady_clock;

    void Connected(Clock::time_point now) { connectedAt_ = now; }
    // A connection lost with the disconnect's reason code (or libmosquitto's
    // error): what to say when the session was taken, else nullopt.
    std::optional<std::string> Lost(int code, Clock::time_point now, const std::string& clientId);

private:
    Clock::time_point connectedAt_;
    int closedAtOnce_ = 0; // connections in a row closed within kAtOnce of being made
};

} // namespace mqtt
