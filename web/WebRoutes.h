#pragma once

// What zelweb answers to each request: the page's built-in files, the
// rack, the panel's commands, the writes of the rack view, and logging in
// and out. Here every write is checked (its Origin, the login it needs,
// the rights of the user) and logged, who, from where and what, without
// passwords or tokens. Runs on the network thread; what may wait runs on
// the work queues and answers from there.

#include "HttpTypes.h"
#include "LoginThrottle.h"
#include "SessionTable.h"
#include "UsersFile.h"
#include "WebConfig.h"

#include "Backplane.h"
#include "QueuedLog.h"
#include "ZelsdkLibrary.h"

#include <boost/asio/io_context.hpp>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace web {

class RackFeed;
class WorkQueue;

// The parts the routes work with; they outlive the server.
struct RouteParts {
    const WebConfig& config;
    const WebUsers& users;
    const backplane::Backplane& backplane;
    RackFeed& feed;
    WorkQueue& outputs; // panel commands and the rack view's writes, in order
    WorkQueue& logins;  // password checks
    boost::asio::io_context& network;
    service::QueuedLog& log;
};

class WebRoutes {
public:
    explicit WebRoutes(RouteParts parts);

    void Handle(const Request& request, const Client& client, Reply reply);
    // nullopt when the request may open the push channel; else the answer
    // that refuses it.
    std::optional<Response> RefusePushChannel(const Request& request) const;
    bool Tls() const { return parts_.config.Tls(); }

private:
    // The user of the request's session cookie, if it names a good one.
    const SessionUser* UserOf(const Request& request);
    // Why the request may not change anything; nullopt when it may. A
    // request that only looks (Read DIO) passes needsWrite false.
    std::optional<Response> RefuseChange(const Request& request, const SessionUser* user, bool needsWrite) const;
    std::string Who(const SessionUser* user, const Client& client) const;

    Response SiteFile(const Request& request) const;
    Response Session(const Request& request, const SessionUser* user) const;
    void Login(const Request& request, const nlohmann::json& body, const Client& client, Reply reply);
    Response Logout(const Request& request, const SessionUser* user, const Client& client);
    void Panel(const Request& request, const nlohmann::json& body, const std::string& who, bool mayWrite, Reply reply);
    void Output(const Request& request, const nlohmann::json& body, const std::string& who, Reply reply);
    void Clear(const Request& request, const nlohmann::json& body, const std::string& who, Reply reply);
    // Runs work on the outputs queue and replies with what it gives, from
    // the network thread; 503 at once when the queue is full.
    void OnOutputs(const Request& request, Reply reply, std::function<Response()> work);

    RouteParts parts_;
    SessionTable sessions_;
    LoginThrottle throttle_;
    ZelsdkLibrary library_;
    // Checked for a user who does not exist, so that a login takes as long
    // whether the name is known or not.
    std::string unknownUserHash_;
};

} // namespace web
