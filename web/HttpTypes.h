#pragma once

// The request and response types every part of the server shares, and who
// made a request.

#include <boost/beast/http.hpp>

#include <functional>
#include <string>

namespace web {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;
// Gives a request its answer, on the network thread, now or once the work
// it needs is done.
using Reply = std::function<void(Response)>;

struct Client {
    std::string address; // "192.0.2.7:50412", for the log
    std::string host;    // "192.0.2.7", what failed logins are counted by
};

// A response of the status with a JSON body ({"error": text} for a
// refusal), its version and keep-alive the request's.
Response JsonResponse(const Request& request, boost::beast::http::status status, std::string body);
Response ErrorResponse(const Request& request, boost::beast::http::status status, const std::string& text);

// What every response carries, whatever made it: a strict
// Content-Security-Policy (nothing but this server's own files and push
// channel), no sniffing of types, no framing, no referrer, and over TLS
// the browser told to keep to it.
void AddSecurityHeaders(Response& response, bool tls);

} // namespace web
