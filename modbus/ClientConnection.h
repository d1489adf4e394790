#pragma once

// One client of the Modbus TCP server: its socket, the bytes of a frame not
// yet whole and since when it holds them, the replies not yet sent and when
// it last sent a whole request. A byte now and then is no request: a client
// that sends only those is as idle as a silent one.
// Reading and sending never block, so a client that sends half a frame, or
// does not read its replies, holds up nobody but itself. A request whose
// answer waits on a device is handed to WaitingAnswers; the client's later
// requests wait until its reply is queued, so its replies keep the order of
// its requests.

#include "ChangeEvent.h"
#include "RequestHandler.h"
#include "UniqueFd.h"
#include "WaitingAnswers.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace modbus {

class ClientConnection {
public:
    using Clock = std::chrono::steady_clock;

    // id names the client to WaitingAnswers; no two clients share one. peer
    // is its address as the log shows it, peerAddress as the trace records
    // the changes it asks for.
    ClientConnection(std::uint64_t id, backplane::UniqueFd socket, std::string peer,
                     const backplane::PeerAddress& peerAddress, Clock::time_point now);

    std::uint64_t Id() const { return id_; }
    int Socket() const { return socket_.Get(); }
    const std::string& Peer() const { return peer_; }
    // When its last whole request came, or it connected.
    Clock::time_point LastHeard() const { return lastHeard_; }
    // Since when it holds the start of a frame not yet whole; nullopt when
    // it holds none.
    std::optional<Clock::time_point> HalfFrameSince() const { return halfFrameSince_; }
    // Whether a request of the client's waits on a device. Such a client is
    // not silent: it waits for its reply.
    bool Waiting() const { return waiting_; }

    // Replies pile up only while the client does not read them; past a
    // limit it is not read from until it has taken them. Nor is it read
    // from while it waits.
    bool WantsToRead() const;
    bool WantsToSend() const { return !outgoing_.empty(); }

    // Reads what has arrived and queues a reply to each whole frame, or
    // hands the frame to waiting when its answer waits on a device. false
    // when the client is gone or its stream can no longer be followed, with
    // why in reason.
    bool ReadAndAnswer(const ServedRack& rack, WaitingAnswers& waiting, Clock::time_point now, std::string& reason);
    // Queues the reply to the request that waited, then answers the frames
    // that came after it, as ReadAndAnswer does. Its silence counts from now.
    bool Answered(std::optional<std::vector<std::uint8_t>> reply, const ServedRack& rack, WaitingAnswers& waiting,
                  Clock::time_point now, std::string& reason);
    // Sends what the socket takes of the queued replies; false, with why in
    // reason, when the client is gone.
    bool Send(std::string& reason);

private:
    bool AnswerWholeFrames(const ServedRack& rack, WaitingAnswers& waiting, Clock::time_point now, std::string& reason);

    std::uint64_t id_;
    backplane::UniqueFd socket_;
    std::string peer_;
    backplane::PeerAddress peerAddress_;
    Clock::time_point lastHeard_;
    std::optional<Clock::time_point> halfFrameSince_;
    bool waiting_ = false;
    std::vector<std::uint8_t> incoming_;
    std::vector<std::uint8_t> outgoing_;
};

} // namespace modbus
