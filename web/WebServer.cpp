/*
 * Builds the server's parts, binds the address and runs two threads: one for network_, which
 * carries the connections, and one for the rack's feed. Feed messages are posted to network_, so
 * that hub_ is broadcast to and swept on the network thread alone. The constructor leaves the
 * socket listening, Start sets the threads going, and Stop ends them and the work queues. Nothing
 * here clears stopping_ or restarts network_, so a server runs once.
 */
#include "WebServer.h"

#include "ListenEndpoint.h"

#include "Die.h"

#include <boost/asio/post.hpp>

namespace web {

namespace {

// Writes and panel commands waiting at most, and logins: beyond them a
// client is told to try again, rather than wait behind a slow device.
constexpr std::size_t kMostWaitingOutputs = 32;
constexpr std::size_t kMostWaitingLogins = 8;

boost::asio::ssl::context TlsContext(const WebConfig& config)
{
    namespace ssl = boost::asio::ssl;
    ssl::context context(ssl::context::tls_server);
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                        ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    boost::system::error_code error;
    context.use_certificate_chain_file(config.tlsCert, error);
    if (error)
        tool::DieFailure("tls_cert %s is refused: %s", config.tlsCert.c_str(), error.message().c_str());
    // With the certificate loaded first, OpenSSL also refuses here a key that does not belong to
    // it.
    context.use_private_key_file(config.tlsKey, ssl::context::pem, error);
    if (error)
        tool::DieFailure("tls_key %s is refused: %s", config.tlsKey.c_str(), error.message().c_str());
    return context;
}

boost::asio::ip::tcp::acceptor OpenAcceptor(boost::asio::io_context& network,
                                            const boost::asio::ip::tcp::endpoint& endpoint)
{
    boost::asio::ip::tcp::acceptor acceptor(network);
    boost::system::error_code error;
    // Each step runs only if those before it succeeded, so error keeps the first failure. The
    // address reuse must be set before bind, or a restart could fail while old connections linger.
    acceptor.open(endpoint.protocol(), error);
    if (!error)
        acceptor.set_option(boost::asio::socket_base::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(boost::asio::socket_base::max_listen_connections, error);
    if (error)
        tool::DieFailure("cannot listen on %s: %s", FormatEndpoint(endpoint).c_str(), error.message().c_str());
    return acceptor;
}

} // namespace

WebServer::WebServer(const WebConfig& config, const WebUsers& users, const backplane::Backplane& backplane,
                     service::QueuedLog& log)
    : config_(config), limit_(config.maxClients),
      feed_(backplane, config.slots,
            [this](std::string message) {
                // Shared, so that the posted handler carries a pointer, not a copy of the text.
                // network_ is constructed after feed_, so this must not be called before the
                // constructor is done.
                auto shared = std::make_shared<const std::string>(std::move(message));
                boost::asio::post(network_, [this, shared] { hub_.Broadcast(shared); });
            }),
      outputs_(kMostWaitingOutputs), logins_(kMostWaitingLogins),
      routes_(RouteParts{config, users, backplane, feed_, outputs_, logins_, network_, log}),
      parts_{routes_, hub_, limit_, nullptr, [this] { return feed_.Welcome(); }}, sweep_(network_)
{
    if (config.Tls()) {
        tls_.emplace(TlsContext(config));
        // Set before the listener is made from parts_ below.
        parts_.tls = &*tls_;
    }
    boost::asio::ip::tcp::acceptor acceptor = OpenAcceptor(network_, config.listen);
    // Asked before the acceptor is moved away; Url needs the port actually bound.
    bound_ = acceptor.local_endpoint();
    listener_ = std::make_shared<Listener>(network_, std::move(acceptor), parts_);
}

void WebServer::SweepEverySecond()
{
    sweep_.expires_after(std::chrono::seconds(1));
    sweep_.async_wait([this](boost::system::error_code error) {
        if (error)
            return;
        hub_.Sweep(std::chrono::steady_clock::now());
        SweepEverySecond();
    });
}

WebServer::~WebServer()
{
    // Needed before the members go: network_ is destroyed ahead of the queues, and a thread still
    // joinable would end the process.
    Stop();
}

std::string WebServer::Url() const
{
    return std::string(config_.Tls() ? "https://" : "http://") + FormatEndpoint(bound_) + "/";
}

void WebServer::Start()
{
    // Both calls give network_ work before its thread starts, since run returns at once when there
    // is none; the timer, armed again after each sweep, keeps it running.
    listener_->Run();
    SweepEverySecond();
    networkThread_ = std::thread([this] { network_.run(); });
    feedThread_ = std::thread([this] { feed_.Run(stopping_); });
}

void WebServer::Stop()
{
    stopping_.store(true);
    // Handlers still waiting are not run. The joinable checks let Stop be called twice, as by main
    // and then the destructor.
    network_.stop();
    if (feedThread_.joinable())
        feedThread_.join();
    if (networkThread_.joinable())
        networkThread_.join();
    outputs_.Stop();
    logins_.Stop();
}

} // namespace web
