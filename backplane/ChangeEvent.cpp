/*
 * Gives changes their printable form: names for their kinds and sources, and text for the peer
 * that asked for them. A socket address goes through PeerAddressOf into one 16-byte form with a
 * port, which is what a change stores, and PeerText later turns that form into text. IPv4 and IPv6
 * share the form because an IPv4 address is kept as an IPv4-mapped IPv6 one, and both functions
 * must agree on that prefix.
 */
#include "ChangeEvent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace backplane {

const char* ChangeKindName(ChangeKind kind)
{
    switch (kind) {
    case ChangeKind::SetDi:
        return "set_di";
    case ChangeKind::PulseDi:
        return "pulse_di";
    case ChangeKind::Insert:
        return "insert";
    case ChangeKind::Remove:
        return "remove";
    case ChangeKind::Loopback:
        return "loopback";
    case ChangeKind::Fault:
        return "fault";
    case ChangeKind::OpenFault:
        return "open_fault";
    case ChangeKind::Reset:
        return "reset";
    case ChangeKind::WriteDo:
        return "write_do";
    case ChangeKind::ClearLatches:
        return "clear_latches";
    case ChangeKind::DeviceLevels:
        return "device_levels";
    case ChangeKind::DeviceWrite:
        return "device_write";
    case ChangeKind::LinkDown:
        return "link_down";
    case ChangeKind::LinkUp:
        return "link_up";
    case ChangeKind::Wire:
        return "wire";
    case ChangeKind::Unwire:
        return "unwire";
    case ChangeKind::Stuck:
        return "stuck";
    case ChangeKind::PowerCycle:
        return "power_cycle";
    case ChangeKind::Watchdog:
        return "watchdog";
    case ChangeKind::WatchdogTrip:
        return "watchdog_trip";
    case ChangeKind::WiredDi:
        return "wired_di";
    }
    return "?";
}

// These strings are not always the enumerator's own name: Bridge and Mqtt give "zelbridge" and
// "zelmqtt".
const char* ChangeSourceName(ChangeSource source)
{
    switch (source) {
    case ChangeSource::Other:
        return "other";
    case ChangeSource::Zelsim:
        return "zelsim";
    case ChangeSource::Serve:
        return "serve";
    case ChangeSource::Bridge:
        return "zelbridge";
    case ChangeSource::Mqtt:
        return "zelmqtt";
    case ChangeSource::Run:
        return "run";
    }
    return "?";
}

// An IPv4-mapped address prints as host:port. Any other goes in brackets, as [host]:port, so that
// the colons of IPv6 cannot be confused with the one before the port.
std::string PeerText(const PeerAddress& peer)
{
    if (peer.Empty())
        return "";
    static constexpr std::array<std::uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    // Sized for the longest IPv6 text, which leaves room for IPv4 too.
    char host[INET6_ADDRSTRLEN] = "";
    std::string port = ":" + std::to_string(peer.port);
    if (std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), peer.address.begin())) {
        ::inet_ntop(AF_INET, peer.address.data() + 12, host, sizeof host);
        return host + port;
    }
    ::inet_ntop(AF_INET6, peer.address.data(), host, sizeof host);
    return "[" + std::string(host) + "]" + port;
}

// The address must not be null, and must point to a whole sockaddr_in or sockaddr_in6 when its
// family says so. Another family gives a default PeerAddress.
PeerAddress PeerAddressOf(const sockaddr* address)
{
    PeerAddress peer;
    if (address->sa_family == AF_INET) {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(address);
        // Bytes 0 to 9 must be zero for PeerText to recognise the mapped prefix.
        peer.address[10] = peer.address[11] = 0xff;
        // The address bytes stay in network order, the order inet_ntop expects, while the port is
        // turned to host order.
        std::memcpy(peer.address.data() + 12, &in4->sin_addr, 4);
        peer.port = ntohs(in4->sin_port);
    } else if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        std::memcpy(peer.address.data(), &in6->sin6_addr, 16);
        peer.port = ntohs(in6->sin6_port);
    }
    return peer;
}

} // namespace backplane
