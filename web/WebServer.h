#pragma once

// zelweb's server: the listening socket, the network thread that runs
// every connection, the rack's feed on a thread of its own, and the work
// queues for what may wait. Started and stopped by main.

#include "Listener.h"
#include "PushHub.h"
#include "RackFeed.h"
#include "ServerParts.h"
#include "UsersFile.h"
#include "WebConfig.h"
#include "WebRoutes.h"
#include "WorkQueue.h"

#include "Backplane.h"
#include "QueuedLog.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace web {

class WebServer {
public:
    // Binds the configured address; dies (exit 1) when it cannot be had or
    // the TLS certificate and key are refused.
    WebServer(const WebConfig& config, const WebUsers& users, const backplane::Backplane& backplane,
              service::QueuedLog& log);
    // Stops what still runs.
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // "http://127.0.0.1:8080/", with the port the system chose for port 0.
    std::string Url() const;
    void Start();
    void Stop();
    // Connections open now; any thread.
    int Clients() const { return limit_.Open(); }

private:
    // Looks for stalled pages every second, on the network thread.
    void SweepEverySecond();

    const WebConfig& config_;
    std::optional<boost::asio::ssl::context> tls_;
    boost::asio::ip::tcp::endpoint bound_;
    PushHub hub_;
    ClientLimit limit_;
    RackFeed feed_;
    WorkQueue outputs_;
    WorkQueue logins_;
    WebRoutes routes_;
    ServerParts parts_;
    // After every part a connection uses: the connections still open when
    // it goes are destroyed with it.
    boost::asio::io_context network_;
    std::shared_ptr<Listener> listener_;
    boost::asio::steady_timer sweep_;
    std::atomic<bool> stopping_{false};
    std::thread networkThread_;
    std::thread feedThread_;
};

} // namespace web
