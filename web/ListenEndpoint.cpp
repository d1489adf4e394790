/*
 * Turns ADDR:PORT text into an endpoint and back. Parsing splits the text, then checks the address
 * and the port in that order, so problem names the first thing wrong; it is left untouched on
 * success.
 */
#include "ListenEndpoint.h"

#include "ChannelWord.h"

namespace web {

std::optional<boost::asio::ip::tcp::endpoint> ParseListenEndpoint(std::string_view text, std::string& problem)
{
    // The last colon is the separator, as an IPv6 address has colons itself: "[::1]:8080" gives
    // "[::1]" and "8080".
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        problem = "must be ADDR:PORT, such as 127.0.0.1:8080";
        return std::nullopt;
    }
    std::string_view host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string_view::npos) {
        // Without brackets "::1:8080" is ambiguous, since 8080 could be the last group of the
        // address.
        problem = "must put an IPv6 address in brackets, such as [::1]:8080";
        return std::nullopt;
    }
    boost::system::error_code error;
    boost::asio::ip::address address = boost::asio::ip::make_address(std::string(host), error);
    if (error) {
        problem = "must have a numeric address, such as 127.0.0.1 or [::1]";
        return std::nullopt;
    }
    std::optional<std::uint32_t> port = tool::ParseDecimal(text.substr(colon + 1));
    // Checked before the cast to 16 bits, which would turn 65536 into 0, a valid port with another
    // meaning.
    if (!port || *port > 65535) {
        problem = "must have a port 0 to 65535";
        return std::nullopt;
    }
    return boost::asio::ip::tcp::endpoint(address, static_cast<unsigned short>(*port));
}

bool IsLoopback(const boost::asio::ip::tcp::endpoint& endpoint)
{
    return endpoint.address().is_loopback();
}

std::string FormatEndpoint(const boost::asio::ip::tcp::endpoint& endpoint)
{
    std::string address = endpoint.address().to_string();
    if (endpoint.address().is_v6())
        address = "[" + address + "]";
    return address + ":" + std::to_string(endpoint.port());
}

} // namespace web
