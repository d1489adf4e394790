/*
 * Judges Origin and Host headers by their text, with no name looked up. IsSameOrigin compares the
 * whole host, port included, while IsLoopbackHost first cuts the port off with HostName. Both
 * ignore case through one helper that folds only A to Z, so the locale has no say.
 */
#include "RequestOrigin.h"

#include <boost/asio/ip/address.hpp>

#include <string>

namespace web {

namespace {

bool EqualIgnoringCase(std::string_view left, std::string_view right)
{
    if (left.size() != right.size())
        return false;
    for (std::size_t at = 0; at < left.size(); ++at) {
        char a = left[at] >= 'A' && left[at] <= 'Z' ? static_cast<char>(left[at] - 'A' + 'a') : left[at];
        char b = right[at] >= 'A' && right[at] <= 'Z' ? static_cast<char>(right[at] - 'A' + 'a') : right[at];
        if (a != b)
            return false;
    }
    return true;
}

// The host without its port: "[::1]:8080" gives "::1".
std::string_view HostName(std::string_view host)
{
    if (host.starts_with('[')) {
        std::size_t close = host.find(']');
        // In "[::1]:8080" the bracket closes at 4, so three characters from 1 give "::1"; without
        // a closing bracket the name is empty, which is no loopback.
        return close == std::string_view::npos ? std::string_view() : host.substr(1, close - 1);
    }
    return host.substr(0, host.find(':'));
}

} // namespace

bool IsSameOrigin(std::string_view origin, std::string_view host, bool tls)
{
    std::string_view scheme = tls ? "https://" : "http://";
    if (host.empty() || !origin.starts_with(scheme))
        return false;
    return EqualIgnoringCase(origin.substr(scheme.size()), host);
}

bool IsLoopbackHost(std::string_view host)
{
    std::string_view name = HostName(host);
    if (EqualIgnoringCase(name, "localhost"))
        return true;
    boost::system::error_code error;
    boost::asio::ip::address address = boost::asio::ip::make_address(std::string(name), error);
    return !error && address.is_loopback();
}

} // namespace web
