#include "ListenAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace modbus {

namespace {

constexpr int kListenBacklog = 64;

// from_chars stops at the first character that is no digit, so "80x" is refused because end falls
// short of the text. 70000 fits an unsigned and is refused by the range check. Signs and spaces
// are not accepted either.
std::optional<std::uint16_t> ParsePort(std::string_view text)
{
    unsigned port = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || port > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

} // namespace

std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string& problem)
{
    // The last colon is the separator because an IPv6 address has colons of its own: "[::1]:1502"
    // splits into "[::1]" and "1502".
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        problem = "has no :PORT";
        return std::nullopt;
    }
    std::optional<std::uint16_t> port = ParsePort(text.substr(colon + 1));
    if (!port) {
        problem = "has a port that is not 0 to 65535";
        return std::nullopt;
    }
    // A string of its own, as inet_pton needs a terminating null that the view may lack.
    std::string host(text.substr(0, colon));
    ListenAddress listen;
    // The brackets choose the family. Without them "::1:1502" gives the host "::1", which is tried
    // as IPv4 and refused; "[]" is too short and goes the same way.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(listen.address);
        in6.sin6_family = AF_INET6;
        // Ports are kept in network byte order, hence htons here and ntohs when formatting.
        in6.sin6_port = htons(*port);
        listen.length = sizeof in6;
        if (::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &in6.sin6_addr) == 1)
            return listen;
    } else {
        auto& in4 = reinterpret_cast<sockaddr_in&>(listen.address);
        in4.sin_family = AF_INET;
        in4.sin_port = htons(*port);
        listen.length = sizeof in4;
        if (::inet_pton(AF_INET, host.c_str(), &in4.sin_addr) == 1)
            return listen;
    }
    // Reached from both branches when inet_pton does not accept the host, an empty one included.
    problem = "is not a numeric IPv4 address or an IPv6 address in brackets";
    return std::nullopt;
}

std::string FormatSocketAddress(const sockaddr_storage& address)
{
    // Large enough for the text of either family.
    char host[INET6_ADDRSTRLEN] = "?";
    if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &in6.sin6_addr, host, sizeof host);
        return std::string("[") + host + "]:" + std::to_string(ntohs(in6.sin6_port));
    }
    if (address.ss_family == AF_INET) {
        const auto& in4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &in4.sin_addr, host, sizeof host);
        return std::string(host) + ":" + std::to_string(ntohs(in4.sin_port));
    }
    return "?";
}

std::optional<backplane::UniqueFd> OpenListener(const ListenAddress& address)
{
    backplane::UniqueFd listener(::socket(address.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.Valid())
        return std::nullopt;
    // A restarted server may take its port again at once.
    int on = 1;
    if (::setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0 ||
        ::listen(listener.Get(), kListenBacklog) != 0)
        return std::nullopt;
    return listener;
}

std::string LocalAddressOf(int socket)
{
    sockaddr_storage address{};
    // Goes in as the room available and comes back as the size of the address.
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return "?";
    return FormatSocketAddress(address);
}

} // namespace modbus
