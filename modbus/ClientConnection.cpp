#include "ClientConnection.h"

#include "MbapFrame.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace modbus {

namespace {

constexpr std::size_t kReadChunk = 4096;
// A threshold for reading, not a cap: replies to frames already buffered may still take outgoing_
// past it.
constexpr std::size_t kOutgoingLimit = 64 * 1024;

// An interrupted call counts as one that would block: nothing is lost, and the caller tries again
// later.
bool WouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

} // namespace

ClientConnection::ClientConnection(std::uint64_t id, backplane::UniqueFd socket, std::string peer,
                                   const backplane::PeerAddress& peerAddress, Clock::time_point now)
    : id_(id), socket_(std::move(socket)), peer_(std::move(peer)), peerAddress_(peerAddress), lastHeard_(now)
{
}

bool ClientConnection::WantsToRead() const
{
    return !waiting_ && outgoing_.size() < kOutgoingLimit;
}

// Also called, to see the client gone, while it waits: what it sent
// meanwhile stays buffered until its reply is queued.
bool ClientConnection::ReadAndAnswer(const ServedRack& rack, WaitingAnswers& waiting, Clock::time_point now,
                                     std::string& reason)
{
    std::uint8_t chunk[kReadChunk];
    ssize_t got = ::recv(socket_.Get(), chunk, sizeof chunk, 0);
    if (got < 0 && WouldBlock(errno))
        return true;
    if (got < 0) {
        reason = std::strerror(errno);
        return false;
    }
    // Zero bytes from a stream socket mean the peer ended its side, not that nothing has come yet.
    if (got == 0) {
        reason = "closed by the client";
        return false;
    }
    incoming_.insert(incoming_.end(), chunk, chunk + got);
    return AnswerWholeFrames(rack, waiting, now, reason) && Send(reason);
}

bool ClientConnection::Answered(std::optional<std::vector<std::uint8_t>> reply, const ServedRack& rack,
                                WaitingAnswers& waiting, Clock::time_point now, std::string& reason)
{
    // Cleared first, since AnswerWholeFrames takes no frame while it is set.
    waiting_ = false;
    lastHeard_ = now;
    // Without a reply nothing is queued, but the client still stops waiting and its next frames
    // are served.
    if (reply)
        outgoing_.insert(outgoing_.end(), reply->begin(), reply->end());
    return AnswerWholeFrames(rack, waiting, now, reason) && Send(reason);
}

bool ClientConnection::AnswerWholeFrames(const ServedRack& rack, WaitingAnswers& waiting, Clock::time_point now,
                                         std::string& reason)
{
    std::span<const std::uint8_t> rest(incoming_);
    std::size_t before = rest.size();
    while (!waiting_) {
        FrameStart start = FindFrame(rest);
        if (start.cut == FrameCut::BadLength) {
            reason = "sent a frame with an impossible length";
            return false;
        }
        if (start.cut == FrameCut::Partial)
            break;
        std::span<const std::uint8_t> frame = rest.first(start.size);
        if (AnswerWaitsOnADevice(frame, rack)) {
            waiting.Begin(id_, peerAddress_, std::vector<std::uint8_t>(frame.begin(), frame.end()));
            waiting_ = true;
        } else if (std::optional<std::vector<std::uint8_t>> reply = AnswerFrame(frame, rack, peerAddress_)) {
            outgoing_.insert(outgoing_.end(), reply->begin(), reply->end());
        }
        rest = rest.subspan(start.size);
    }
    incoming_.erase(incoming_.begin(), incoming_.end() - static_cast<std::ptrdiff_t>(rest.size()));
    bool tookFrames = rest.size() < before;
    if (tookFrames)
        lastHeard_ = now;
    if (incoming_.empty())
        halfFrameSince_.reset();
    else if (tookFrames || !halfFrameSince_)
        halfFrameSince_ = now;
    return true;
}

bool ClientConnection::Send(std::string& reason)
{
    if (outgoing_.empty())
        return true;
    // MSG_NOSIGNAL makes a send to a closed connection fail with EPIPE instead of raising SIGPIPE,
    // which by default ends the process.
    ssize_t sent = ::send(socket_.Get(), outgoing_.data(), outgoing_.size(), MSG_NOSIGNAL);
    if (sent < 0 && WouldBlock(errno))
        return true;
    if (sent < 0) {
        reason = std::strerror(errno);
        return false;
    }
    // The socket may take only part; the rest stays at the front, in order, for the next call.
    outgoing_.erase(outgoing_.begin(), outgoing_.begin() + sent);
    return true;
}

} // namespace modbus
