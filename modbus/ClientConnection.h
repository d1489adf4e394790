#pragma once

// One client of the Modbus TCP server: its socket, the bytes of a frame not
// yet whole, the replies not yet sent and when it was last heard from.
// Reading and sending never block, so a client that sends half a frame, or
// does not read its replies, holds up nobody but itself.

#include "RequestHandler.h"
#include "UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace modbus {

class ClientConnection {
public:
    using Clock = std::chrono::steady_clock;

    ClientConnection(zelsdk::UniqueFd socket, std::string peer, Clock::time_point now);

    int Socket() const { return socket_.Get(); }
    const std::string& Peer() const { return peer_; }
    Clock::time_point LastHeard() const { return lastHeard_; }

    // Replies pile up only while the client does not read them; past a
    // limit it is not read from until it has taken them.
    bool WantsToRead() const;
    bool WantsToSend() const { return !outgoing_.empty(); }

    // Reads what has arrived and queues a reply to each whole frame. false
    // when the client is gone or its stream can no longer be followed, with
    // why in reason.
    bool ReadAndAnswer(const ServedRack& rack, Clock::time_point now, std::string& reason);
    // Sends what the socket takes of the queued replies; false, with why in
    // reason, when the client is gone.
    bool Send(std::string& reason);

private:
    zelsdk::UniqueFd socket_;
    std::string peer_;
    Clock::time_point lastHeard_;
    std::vector<std::uint8_t> incoming_;
    std::vector<std::uint8_t> outgoing_;
};

} // namespace modbus
