/*
 * Carries one request and its reply at a time over the socket of a connected libmodbus context,
 * with its own framing, sending and receiving. Transact turns the timeout into a single monotonic
 * deadline, which SendAll and ReceiveFrame share through WaitFor, so a slow send leaves less time
 * for the reply. The helpers report failure through errno, which Transact returns as its result.
 * The unit is passed up as received, for CheckReply to compare.
 */
#include "ModbusTcpLink.h"

#include "MbapFrame.h"
#include "MonotonicClock.h"

#include <modbus.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace bridge {

namespace {

constexpr std::int64_t kNsPerMs = 1000000;

// Waits until the socket is ready for events or the deadline passes;
// false with errno (ETIMEDOUT at the deadline).
bool WaitFor(int fd, short events, std::int64_t deadlineNs)
{
    for (;;) {
        // Rounded up, so that the last part of a millisecond is still waited for: 1200000 ns left
        // gives 2 ms, and 400000 ns gives 1 rather than an early timeout.
        std::int64_t leftMs = (deadlineNs - backplane::MonotonicNs() + kNsPerMs - 1) / kNsPerMs;
        if (leftMs <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        pollfd entry{fd, events, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(leftMs));
        if (ready > 0)
            return true;
        // An interrupted or expired poll goes round again, and the deadline test above decides
        // whether time is up.
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

bool SendAll(int fd, std::span<const std::uint8_t> bytes, std::int64_t deadlineNs)
{
    while (!bytes.empty()) {
        if (!WaitFor(fd, POLLOUT, deadlineNs))
            return false;
        // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE that could end the
        // process. MSG_DONTWAIT keeps a full socket buffer from blocking past the deadline.
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        // A send may take only part of the frame; the next round sends the rest.
        if (sent > 0)
            bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
    return true;
}

// Receives until the bytes begin with a whole frame; false with errno, or
// EMBBADDATA for a length no frame has.
bool ReceiveFrame(int fd, std::vector<std::uint8_t>& received, std::size_t& size, std::int64_t deadlineNs)
{
    std::uint8_t chunk[modbus::kMaxFrameSize];
    for (;;) {
        // Looked for before each wait, so a frame completed by the last chunk is returned without
        // polling for more bytes.
        modbus::FrameStart start = modbus::FindFrame(received);
        if (start.cut == modbus::FrameCut::Whole) {
            size = start.size;
            return true;
        }
        if (start.cut == modbus::FrameCut::BadLength) {
            errno = EMBBADDATA;
            return false;
        }
        if (!WaitFor(fd, POLLIN, deadlineNs))
            return false;
        ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        // An orderly close by the peer sets no errno of its own, and Transact would otherwise
        // return a stale one.
        if (got == 0)
            errno = ECONNRESET;
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return false;
        if (got > 0)
            received.insert(received.end(), chunk, chunk + got);
    }
}

} // namespace

ModbusTcpLink::ModbusTcpLink(std::string host, int port) : host_(std::move(host)), port_(port) {}

_modbus* ModbusTcpLink::NewContext() const
{
    std::string service = std::to_string(port_);
    return modbus_new_tcp_pi(host_.c_str(), service.c_str());
}

// libmodbus reports a name that does not resolve as a refused connection.
// Short, as the slot's last error keeps some 60 characters; the endpoint
// beside it names the host.
std::string ModbusTcpLink::CannotReach() const
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int error = ::getaddrinfo(host_.c_str(), nullptr, &hints, &found);
    if (error == 0) {
        ::freeaddrinfo(found);
        return "";
    }
    if (error == EAI_NONAME || error == EAI_NODATA)
        return "the host name does not resolve";
    // For EAI_SYSTEM the actual reason is in errno; the other codes have their own texts.
    return std::string("the host name cannot be looked up: ") +
           (error == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(error));
}

// The whole reply must come within the timeout.
int ModbusTcpLink::Transact(int unit, std::span<const std::uint8_t> pdu, int timeoutMs, ModbusReply& reply)
{
    int fd = modbus_get_socket(Context());
    std::int64_t deadlineNs = backplane::MonotonicNs() + std::int64_t{timeoutMs} * kNsPerMs;
    // The 16-bit id wraps from 65535 to 0, which does no harm while only one request is
    // outstanding.
    std::uint16_t transaction = ++lastTransaction_;
    std::vector<std::uint8_t> frame = modbus::BuildFrame(
        modbus::MbapHeader{transaction, modbus::kModbusProtocol, 0, static_cast<std::uint8_t>(unit)}, pdu);
    std::vector<std::uint8_t> received;
    std::size_t size = 0;
    if (!SendAll(fd, frame, deadlineNs) || !ReceiveFrame(fd, received, size, deadlineNs))
        return errno;
    modbus::MbapHeader header = modbus::ReadMbapHeader(received);
    if (header.transaction != transaction || header.protocol != modbus::kModbusProtocol)
        return EMBBADDATA;
    reply.unit = header.unit;
    // Cut at the frame's size, because a chunk may have brought bytes beyond it; those are dropped
    // with the local buffer.
    reply.pdu.assign(received.begin() + modbus::kMbapHeaderSize, received.begin() + static_cast<std::ptrdiff_t>(size));
    return 0;
}

} // namespace bridge
