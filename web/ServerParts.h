#pragma once

// What every connection of the server works with, and the bounds it keeps
// to, so that no client, however slow or large, holds up another or the
// rack.

#include "PushHub.h"

#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace web {

class WebRoutes;

// A request's header and body, and a message from a page, at most.
inline constexpr std::size_t kMostHeaderBytes = 8 * 1024;
inline constexpr std::size_t kMostBodyBytes = 16 * 1024;
inline constexpr std::size_t kMostPageMessageBytes = 1024;
// How long a request, a TLS handshake or a response may take, and how long
// a kept-alive connection may wait for its next request.
inline constexpr std::chrono::seconds kRequestTime{10};
inline constexpr std::chrono::seconds kKeepAliveTime{30};
// A page whose push channel took no message for this long, or has this
// many waiting, is let go: it connects again and is told the rack afresh.
inline constexpr std::chrono::seconds kPushWriteTime{10};
inline constexpr std::size_t kMostQueuedMessages = 64;
// The system's send buffer of a push channel: some tens of messages.
inline constexpr int kPushSendBufferBytes = 64 * 1024;
// A page that answers no ping for this long is gone.
inline constexpr std::chrono::seconds kPushIdleTime{60};

struct ServerParts {
    WebRoutes& routes;
    PushHub& hub;
    ClientLimit& limit;
    boost::asio::ssl::context* tls; // nullptr without TLS
    // The message a page is told first: the rack and its history.
    std::function<std::string()> welcome;
};

} // namespace web
