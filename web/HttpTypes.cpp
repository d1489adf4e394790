/*
 * Builds the JSON answers and adds the headers common to all answers. ErrorResponse goes through
 * JsonResponse, so refusals carry the same no-store and keep-alive settings as other answers.
 */
#include "HttpTypes.h"

#include <nlohmann/json.hpp>

namespace web {

namespace http = boost::beast::http;

Response JsonResponse(const Request& request, http::status status, std::string body)
{
    Response response(status, request.version());
    response.set(http::field::content_type, "application/json");
    response.set(http::field::cache_control, "no-store");
    response.keep_alive(request.keep_alive());
    response.body() = std::move(body);
    // Sets Content-Length from the body, so it has to come after the body is in place.
    response.prepare_payload();
    return response;
}

Response ErrorResponse(const Request& request, http::status status, const std::string& text)
{
    // dump() escapes quotes and control characters in the text, but throws when it is not valid
    // UTF-8.
    return JsonResponse(request, status, nlohmann::json{{"error", text}}.dump());
}

void AddSecurityHeaders(Response& response, bool tls)
{
    response.set("Content-Security-Policy",
                 "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
                 "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
    response.set("Referrer-Policy", "no-referrer");
    response.set("Cross-Origin-Opener-Policy", "same-origin");
    response.set("Cross-Origin-Resource-Policy", "same-origin");
    // 31536000 seconds are 365 days. Browsers ignore this header over plain HTTP.
    if (tls)
        response.set(http::field::strict_transport_security, "max-age=31536000");
}

} // namespace web
