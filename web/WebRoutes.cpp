/*
 * Answers the HTTP requests for the page, its session and the rack, and decides who may change
 * anything. Page files and GET resources are answered at once; a POST first passes the checks on
 * origin, content type and permission. Password checks and backplane work then run on their own
 * queues, and their responses are posted back to the network executor. Queued work holds a pointer
 * to the WebRoutes object, which must therefore outlive it.
 */
#include "WebRoutes.h"

#include "PanelRequest.h"
#include "PasswordHash.h"
#include "RackFeed.h"
#include "RequestOrigin.h"
#include "SiteFiles.h"
#include "WorkQueue.h"

#include "ControlIds.h"
#include "Rack.h"
#include "Refusal.h"

#include <boost/asio/post.hpp>

#include <memory>

namespace web {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view kCookieName = "zelweb_session";

// The value of the session cookie in the request's Cookie header.
std::string_view SessionToken(const Request& request)
{
    // The view returned points into the request's header, so it may be used only while the request
    // lives.
    auto header = request.find(http::field::cookie);
    if (header == request.end())
        return {};
    std::string_view cookies = header->value();
    while (!cookies.empty()) {
        std::size_t end = cookies.find(';');
        std::string_view cookie = cookies.substr(0, end);
        while (cookie.starts_with(' '))
            cookie.remove_prefix(1);
        // The '=' must follow the name at once, or a cookie whose name merely begins the same way
        // would match.
        if (cookie.starts_with(kCookieName) && cookie.substr(kCookieName.size()).starts_with('='))
            return cookie.substr(kCookieName.size() + 1);
        cookies = end == std::string_view::npos ? std::string_view() : cookies.substr(end + 1);
    }
    return {};
}

// HttpOnly keeps the token from the page's scripts, and SameSite=Strict keeps browsers from
// sending it with requests other sites start. Logout passes an empty token and 0 seconds, which
// makes the browser drop the cookie.
std::string SessionCookie(const std::string& token, long seconds)
{
    return std::string(kCookieName) + "=" + token + "; Path=/; Max-Age=" + std::to_string(seconds) +
           "; HttpOnly; Secure; SameSite=Strict";
}

const char* RefusalText(backplane::Refusal refusal)
{
    // There is no default case, so a compiler that checks switches over enums can point out an
    // enumerator without a text. The return after the switch covers such a value at run time.
    switch (refusal) {
    case backplane::Refusal::NoSuchSlot:
        return "no such slot";
    case backplane::Refusal::EmptySlot:
        return "the slot is empty";
    case backplane::Refusal::TotalOutOfRange:
        return "no such channel";
    case backplane::Refusal::BadLatchType:
        return "no such latch";
    case backplane::Refusal::WordTooWide:
        return "no such channel";
    case backplane::Refusal::Faulted:
        return "the call is made to fail on the slot";
    case backplane::Refusal::BridgeDown:
        return "the bridged slot is down";
    case backplane::Refusal::NotConfirmed:
        return "not confirmed";
    case backplane::Refusal::CorruptWords:
        return "the slot's words are corrupt";
    case backplane::Refusal::FileLost:
        return "the backplane file was lost";
    }
    return "refused";
}

// An integer member of the body within its range, else nullopt.
std::optional<int> Member(const nlohmann::json& body, const char* key, int low, int high)
{
    // The JSON type must be an integer: 1.0 and "1" are both refused, not converted.
    if (!body.is_object() || !body.contains(key) || !body[key].is_number_integer())
        return std::nullopt;
    // The range is checked on the wide type, before the narrowing: 4294967297 cut to a 32-bit int
    // would be 1 and pass for a slot.
    auto value = body[key].get<long long>();
    if (value < low || value > high)
        return std::nullopt;
    return static_cast<int>(value);
}

// A refusal by the backplane is a 409 with its reason, which sets it apart from the 400 and 403
// given before the backplane is asked.
Response DoneOrRefused(const Request& request, const backplane::ModuleResult<backplane::Done>& result)
{
    if (result)
        return JsonResponse(request, http::status::ok, R"({"done":true})");
    return JsonResponse(request, http::status::conflict,
                        nlohmann::json{{"done", false}, {"why", RefusalText(result.Why())}}.dump());
}

} // namespace

WebRoutes::WebRoutes(RouteParts parts) : parts_(parts), sessions_(std::chrono::minutes(parts.config.sessionMinutes))
{
    // Login checks an unknown name's password against this hash, so that it too goes through
    // PasswordMatches and a quick answer does not show which names exist.
    if (!parts_.users.empty())
        unknownUserHash_ = HashPassword("no such user");
}

// Every path answers through reply, either before this returns or later from the network executor.
// Targets are compared whole, so "/api/rack?x=1" is not found.
void WebRoutes::Handle(const Request& request, const Client& client, Reply reply)
{
    std::string_view target = request.target();
    // Page files come before the session lookup, so a browser that has not logged in can load the
    // page.
    if (!target.starts_with("/api/")) {
        if (request.method() != http::verb::get && request.method() != http::verb::head)
            return reply(ErrorResponse(request, http::status::method_not_allowed, "only GET here"));
        return reply(SiteFile(request));
    }
    const SessionUser* user = UserOf(request);
    if (request.method() == http::verb::get) {
        if (target == "/api/session")
            return reply(Session(request, user));
        if (target == "/api/rack")
            return reply(JsonResponse(request, http::status::ok, parts_.feed.Rack()));
        return reply(ErrorResponse(request, http::status::not_found, "no such resource"));
    }
    if (request.method() != http::verb::post)
        return reply(ErrorResponse(request, http::status::method_not_allowed, "only GET and POST here"));

    // With exceptions off, bad JSON gives a discarded value rather than a throw. That value is no
    // object, so looksOnly stays false, and the 400 for it waits until RefuseChange has had its
    // say.
    nlohmann::json body = nlohmann::json::parse(request.body(), nullptr, false);
    // The one panel button that counts as reading needs no write permission. Any other button, or
    // a body without one, is treated as a write.
    bool looksOnly = target == "/api/panel" && body.is_object() && body.contains("button") &&
                     body["button"] == IDC_READ_DIO_AND_LATCH;
    // Login must work without a session, so neither of these asks for write permission; the origin
    // and content type are still checked.
    bool isLogin = target == "/api/login" || target == "/api/logout";
    // An unknown POST target counts as a write as well, so its 404 is seen only by those who might
    // write.
    if (std::optional<Response> refusal = RefuseChange(request, user, !looksOnly && !isLogin)) {
        parts_.log.Line(Who(user, client) + ": " + std::string(request.method_string()) + " " + std::string(target) +
                        " refused: " + refusal->body());
        return reply(std::move(*refusal));
    }
    if (body.is_discarded())
        return reply(ErrorResponse(request, http::status::bad_request, "the body is not JSON"));
    if (target == "/api/login")
        return Login(request, body, client, std::move(reply));
    if (target == "/api/logout")
        return reply(Logout(request, user, client));
    if (target == "/api/panel")
        return Panel(request, body, Who(user, client), !looksOnly, std::move(reply));
    if (target == "/api/output")
        return Output(request, body, Who(user, client), std::move(reply));
    if (target == "/api/clear")
        return Clear(request, body, Who(user, client), std::move(reply));
    reply(ErrorResponse(request, http::status::not_found, "no such resource"));
}

// Browsers let any site open a WebSocket to any server, and leave it to the server to judge the
// Origin they send. Reading needs no session, here as for GET /api/rack.
std::optional<Response> WebRoutes::RefusePushChannel(const Request& request) const
{
    if (request.target() != "/ws")
        return ErrorResponse(request, http::status::not_found, "no such resource");
    auto origin = request.find(http::field::origin);
    if (origin == request.end() || !IsSameOrigin(origin->value(), request[http::field::host], Tls()))
        return ErrorResponse(request, http::status::forbidden, "the push channel is for this server's page only");
    return std::nullopt;
}

// Null stands for a request without a session: no cookie, or a token for which the table has no
// user.
const SessionUser* WebRoutes::UserOf(const Request& request)
{
    std::string_view token = SessionToken(request);
    if (token.empty())
        return nullptr;
    return sessions_.Find(token, SessionTable::Clock::now());
}

// The order decides which answer is given: first where the request comes from, then the form of
// its body, then who sent it. A null user is no refusal in itself, only where a login is needed.
std::optional<Response> WebRoutes::RefuseChange(const Request& request, const SessionUser* user, bool needsWrite) const
{
    std::string_view host = request[http::field::host];
    auto origin = request.find(http::field::origin);
    // A request without an Origin is refused too, not taken for one from the page.
    if (origin == request.end() || !IsSameOrigin(origin->value(), host, Tls()))
        return ErrorResponse(request, http::status::forbidden,
                             "requests that change anything must come from this "
                             "server's page (Origin)");
    // A foreign host name made to resolve to this machine would send an Origin and a Host that
    // match each other, and so pass the check above. Without logins, the Host itself must
    // therefore be a loopback one.
    if (!parts_.config.LoginNeeded() && !IsLoopbackHost(host))
        return ErrorResponse(request, http::status::forbidden, "without logins, only a loopback Host is served");
    // Only the 16 characters of the type are compared, so "application/json; charset=utf-8"
    // passes. An HTML form cannot send this type.
    if (request[http::field::content_type].substr(0, 16) != "application/json")
        return ErrorResponse(request, http::status::unsupported_media_type, "the body must be application/json");
    if (!needsWrite)
        return std::nullopt;
    // Read-only comes before the login check, so that no one is told to log in for a write that
    // would be refused anyway.
    if (parts_.config.readOnly)
        return ErrorResponse(request, http::status::forbidden, "zelweb serves read-only (read_only = true)");
    if (parts_.config.LoginNeeded() && user == nullptr)
        return ErrorResponse(request, http::status::unauthorized, "log in to write");
    if (user != nullptr && !user->canWrite)
        return ErrorResponse(request, http::status::forbidden, "user " + user->name + " may only look");
    return std::nullopt;
}

// The text is a copy of its own, so queued work can log it later without holding on to the
// SessionUser. Without a user the name is "-".
std::string WebRoutes::Who(const SessionUser* user, const Client& client) const
{
    return (user != nullptr ? user->name : std::string("-")) + " from " + client.address;
}

Response WebRoutes::SiteFile(const Request& request) const
{
    const web::SiteFile* file = FindSiteFile(request.target());
    if (file == nullptr)
        return ErrorResponse(request, http::status::not_found, "no such file");
    Response response(http::status::ok, request.version());
    response.set(http::field::content_type, file->contentType);
    // The browser may keep a copy but must ask again before it uses it.
    response.set(http::field::cache_control, "no-cache");
    response.keep_alive(request.keep_alive());
    response.body() = std::string(file->body);
    response.prepare_payload();
    // The body is cleared only after prepare_payload has set Content-Length from it, so HEAD
    // reports the length that GET would send.
    if (request.method() == http::verb::head)
        response.body().clear();
    return response;
}

Response WebRoutes::Session(const Request& request, const SessionUser* user) const
{
    const WebConfig& config = parts_.config;
    // This foretells for the page what RefuseChange will decide, so the two must change together.
    // On loopback without users, user is null and LoginNeeded false, which gives true; read_only
    // makes it false for everyone.
    bool canWrite = !config.readOnly && (user != nullptr ? user->canWrite : !config.LoginNeeded());
    nlohmann::json slots = nlohmann::json::array();
    for (int slot : config.slots)
        slots.push_back(slot);
    return JsonResponse(request, http::status::ok,
                        nlohmann::json{{"user", user != nullptr ? nlohmann::json(user->name) : nlohmann::json()},
                                       {"can_write", canWrite},
                                       {"login_needed", config.LoginNeeded()},
                                       {"read_only", config.readOnly},
                                       {"slots", slots}}
                            .dump());
}

// The cheap checks come first, and the password hash is computed last, on the logins queue. The
// outcome is handled back on the network executor, so the queue's own work touches neither
// throttle_ nor sessions_.
void WebRoutes::Login(const Request& request, const nlohmann::json& body, const Client& client, Reply reply)
{
    if (parts_.users.empty())
        return reply(ErrorResponse(request, http::status::not_found, "no users are set up (users_file)"));
    if (!body.is_object() || !body.contains("user") || !body["user"].is_string() || !body.contains("password") ||
        !body["password"].is_string())
        return reply(ErrorResponse(request, http::status::bad_request, "user and password must be strings"));
    std::string name = body["user"].get<std::string>();
    // The name is whatever the client sent, so it reaches the log only if it has the form of a
    // user name.
    std::string shown = IsUserName(name) ? name : "(a name that is none)";
    // Failures count against the client's host, whatever names it tried, and a host that must wait
    // costs no password check.
    std::chrono::seconds wait = throttle_.WaitLeft(client.host, LoginThrottle::Clock::now());
    if (wait.count() > 0) {
        parts_.log.Line("login of " + shown + " from " + client.address + " refused: too many failed logins");
        Response response =
            ErrorResponse(request, http::status::too_many_requests,
                          "too many failed logins; try again in " + std::to_string(wait.count()) + " s");
        response.set(http::field::retry_after, std::to_string(wait.count()));
        return reply(std::move(response));
    }
    auto known = parts_.users.find(name);
    std::optional<WebUser> user;
    if (known != parts_.users.end())
        user = known->second;
    // The request is copied because the check runs after this method has returned. The shared
    // pointer spares a further copy each time a closure is copied.
    auto copy = std::make_shared<Request>(request);
    auto check = [this, copy, client, shown, user, password = body["password"].get<std::string>(), reply] {
        // PasswordMatches stands first so that && cannot skip it for an unknown name. The second
        // test is still needed: the password "no such user" would match the stand-by hash without
        // any user behind it.
        bool good = PasswordMatches(password, user ? user->hash : unknownUserHash_) && user.has_value();
        boost::asio::post(parts_.network, [this, copy, client, shown, user, good, reply] {
            if (!good) {
                throttle_.Failed(client.host, LoginThrottle::Clock::now());
                parts_.log.Line("login of " + shown + " from " + client.address + " failed: wrong user or password");
                return reply(ErrorResponse(*copy, http::status::unauthorized, "wrong user or password"));
            }
            throttle_.Succeeded(client.host);
            std::string token = sessions_.Open(SessionUser{shown, user->canWrite}, SessionTable::Clock::now());
            // An empty token means no session was opened, so no cookie is set. The password was
            // right, hence a 503 and not a 401.
            if (token.empty())
                return reply(ErrorResponse(*copy, http::status::service_unavailable, "no random bytes for a login"));
            parts_.log.Line("login of " + shown + " from " + client.address +
                            (user->canWrite ? " (may write)" : " (may only look)"));
            Response response = JsonResponse(*copy, http::status::ok,
                                             nlohmann::json{{"user", shown}, {"can_write", user->canWrite}}.dump());
            // The cookie gets the session table's own lifetime, so with session_minutes = 60 its
            // Max-Age is 3600.
            response.set(http::field::set_cookie,
                         SessionCookie(token, std::chrono::seconds(sessions_.Lifetime()).count()));
            reply(std::move(response));
        });
    };
    // The check took a copy of reply, so this one can still answer when the queue takes no more.
    if (!parts_.logins.Post(std::move(check)))
        reply(ErrorResponse(request, http::status::service_unavailable, "too many logins at once; try again"));
}

Response WebRoutes::Logout(const Request& request, const SessionUser* user, const Client& client)
{
    // The user was found through the session, so the name is logged before Close ends it. Without
    // a session the cookie is cleared all the same.
    if (user != nullptr)
        parts_.log.Line("logout of " + user->name + " from " + client.address);
    sessions_.Close(SessionToken(request));
    Response response = JsonResponse(request, http::status::ok, R"({"user":null})");
    response.set(http::field::set_cookie, SessionCookie("", 0));
    return response;
}

void WebRoutes::Panel(const Request& request, const nlohmann::json& body, const std::string& who, bool mayWrite,
                      Reply reply)
{
    std::string problem;
    std::optional<PanelClick> click = ReadPanelClick(body, problem);
    if (!click)
        return reply(ErrorResponse(request, http::status::bad_request, problem));
    int slot = SlotOfClick(*click);
    // Only a slot from 1 to kSlotCount that the configuration leaves out is refused here; any
    // other number goes on to RunPanelClick.
    if (slot >= 1 && slot <= backplane::kSlotCount && !parts_.config.Shows(slot))
        return reply(ErrorResponse(request, http::status::forbidden,
                                   "slot " + std::to_string(slot) + " is not served here (slots)"));
    auto copy = std::make_shared<Request>(request);
    // library_ is used only inside this work, so clicks reach it through the outputs queue and not
    // from the network side.
    OnOutputs(request, std::move(reply), [this, copy, click = std::move(*click), who, slot, mayWrite] {
        nlohmann::json answer = RunPanelClick(click, library_);
        // False for the reading button, whose clicks are thus kept out of the log.
        if (mayWrite) {
            std::string said = answer["messages"].empty() ? "done" : answer["messages"].dump();
            parts_.log.Line(who + ": panel " + ButtonName(click.button) + " on slot " + std::to_string(slot) + ": " +
                            said);
        }
        return JsonResponse(*copy, http::status::ok, answer.dump());
    });
}

void WebRoutes::Output(const Request& request, const nlohmann::json& body, const std::string& who, Reply reply)
{
    // A member that is missing, of the wrong type or out of range gives nullopt, so all three
    // cases end in the same 400.
    std::optional<int> slot = Member(body, "slot", 1, backplane::kSlotCount);
    std::optional<int> channel = Member(body, "channel", 1, backplane::kMaxChannels);
    std::optional<int> level = Member(body, "level", 0, 1);
    if (!slot || !channel || !level)
        return reply(ErrorResponse(request, http::status::bad_request,
                                   "slot (1-7), channel (1-32) and level (0 or 1) must be integers"));
    if (!parts_.config.Shows(*slot))
        return reply(ErrorResponse(request, http::status::forbidden,
                                   "slot " + std::to_string(*slot) + " is not served here (slots)"));
    auto copy = std::make_shared<Request>(request);
    OnOutputs(request, std::move(reply), [this, copy, who, slot = *slot, channel = *channel, level = *level] {
        // Channels count from 1 and bits from 0: channel 5 gives 0x10, passed with the value 0x10
        // for level 1 or 0 for level 0. The unsigned type lets channel 32 reach the top bit.
        std::uint32_t bit = std::uint32_t{1} << (channel - 1);
        auto result = parts_.backplane.Module().WriteOutputChannels(slot, bit, level != 0 ? bit : 0);
        // The log line follows the write, so it tells the outcome, and a refused write is logged
        // with its reason.
        parts_.log.Line(who + ": slot " + std::to_string(slot) + " DO " + std::to_string(channel) + " set to " +
                        std::to_string(level) + ": " + (result ? "done" : RefusalText(result.Why())));
        return DoneOrRefused(*copy, result);
    });
}

void WebRoutes::Clear(const Request& request, const nlohmann::json& body, const std::string& who, Reply reply)
{
    std::optional<int> slot = Member(body, "slot", 1, backplane::kSlotCount);
    if (!slot)
        return reply(ErrorResponse(request, http::status::bad_request, "slot must be an integer 1 to 7"));
    // The range was checked first, so a number that is no slot gets a 400, and a real slot that is
    // not served gets a 403.
    if (!parts_.config.Shows(*slot))
        return reply(ErrorResponse(request, http::status::forbidden,
                                   "slot " + std::to_string(*slot) + " is not served here (slots)"));
    auto copy = std::make_shared<Request>(request);
    OnOutputs(request, std::move(reply), [this, copy, who, slot = *slot] {
        auto result = parts_.backplane.Module().ClearLatches(slot);
        parts_.log.Line(who + ": slot " + std::to_string(slot) +
                        " latches cleared: " + (result ? "done" : RefusalText(result.Why())));
        return DoneOrRefused(*copy, result);
    });
}

// Runs work on the outputs queue, so a slow backplane call does not hold up the network side, and
// posts the response back for reply to send. The work must own what it uses, which is why the
// callers give it copies.
void WebRoutes::OnOutputs(const Request& request, Reply reply, std::function<Response()> work)
{
    auto posted = [this, reply, work = std::move(work)] {
        Response response = work();
        boost::asio::post(parts_.network,
                          [reply, response = std::move(response)]() mutable { reply(std::move(response)); });
    };
    // When the queue refuses, work has not run and nothing was written, so the client may try
    // again.
    if (!parts_.outputs.Post(std::move(posted)))
        reply(ErrorResponse(request, http::status::service_unavailable, "too many writes waiting; try again"));
}

} // namespace web
