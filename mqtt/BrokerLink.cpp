#include "BrokerLink.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace mqtt {

namespace {

constexpr std::chrono::milliseconds kFirstBackoff(100);
constexpr std::chrono::milliseconds kLongestBackoff(5000);
constexpr int kKeepaliveSeconds = 30;
constexpr std::uint32_t kSessionExpirySeconds = 3600;
// The messages that may wait for the broker: as many as it takes in
// flight by default, and a burst of every slot's state besides.
constexpr int kMostUnacknowledged = 40;
// How long the thread waits in one round for the broker before it looks for
// a stop again, and for what is due (the keep-alive).
constexpr int kLoopTimeoutMs = 100;

const char* kOnline = "online";
const char* kOffline = "offline";

// Frees a whole property list. The library's call wants the address of the pointer and clears it,
// which here touches only the parameter's copy.
struct PropertiesDeleter {
    void operator()(mosquitto_property* properties) const { mosquitto_property_free_all(&properties); }
};
using Properties = std::unique_ptr<mosquitto_property, PropertiesDeleter>;

int Length(const std::string& text)
{
    return static_cast<int>(text.size());
}

// The library allocates the value and leaves it to the caller, so it is copied and then freed. A
// property that is not there gives an empty string.
std::string ReadString(const mosquitto_property* properties, int identifier)
{
    char* value = nullptr;
    if (mosquitto_property_read_string(properties, identifier, &value, false) == nullptr || value == nullptr)
        return "";
    std::string text(value);
    std::free(value);
    return text;
}

// As ReadString, but the length comes separately, because binary data may hold zero bytes that
// would cut a C string short.
std::string ReadBinary(const mosquitto_property* properties, int identifier)
{
    void* value = nullptr;
    std::uint16_t length = 0;
    if (mosquitto_property_read_binary(properties, identifier, &value, &length, false) == nullptr || value == nullptr)
        return "";
    std::string bytes(static_cast<const char*>(value), length);
    std::free(value);
    return bytes;
}

} // namespace

BrokerLink::BrokerLink(const MqttConfig& config, BrokerHandlers handlers)
    : config_(config), topics_{config.prefix}, handlers_(std::move(handlers)),
      wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), backoff_(kFirstBackoff)
{
    mosquitto_lib_init();
}

BrokerLink::~BrokerLink()
{
    // Still joinable when Stop was never called or ran out of patience. Run uses client_ to its
    // end, so the join must come before the client is destroyed, however long it takes.
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        stopped_.notify_all();
        thread_.join();
    }
    if (client_ != nullptr)
        mosquitto_destroy(client_);
    mosquitto_lib_cleanup();
}

bool BrokerLink::Start(std::string& problem)
{
    client_ = mosquitto_new(config_.clientId.c_str(), false, this);
    if (client_ == nullptr || !wake_.Valid()) {
        problem = "cannot make an MQTT client";
        return false;
    }
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    // A change goes out at once, not held back until the broker has
    // acknowledged the last one (some 40 ms with delayed acknowledgements).
    mosquitto_int_option(client_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_v5_callback_set(client_, OnConnect);
    mosquitto_disconnect_v5_callback_set(client_, OnDisconnect);
    mosquitto_message_v5_callback_set(client_, OnMessage);
    mosquitto_publish_v5_callback_set(client_, OnPublish);
    mosquitto_log_callback_set(client_, OnLibraryLog);
    int code = mosquitto_will_set_v5(client_, topics_.Status().c_str(), 7, kOffline, config_.qos, true, nullptr);
    if (code == MOSQ_ERR_SUCCESS && config_.password)
        code = mosquitto_username_pw_set(client_, config_.username.c_str(), config_.password->c_str());
    else if (code == MOSQ_ERR_SUCCESS && !config_.username.empty())
        code = mosquitto_username_pw_set(client_, config_.username.c_str(), nullptr);
    if (code == MOSQ_ERR_SUCCESS && config_.Tls())
        code = mosquitto_tls_set(client_, config_.tlsCa.c_str(), nullptr,
                                 config_.tlsCert.empty() ? nullptr : config_.tlsCert.c_str(),
                                 config_.tlsKey.empty() ? nullptr : config_.tlsKey.c_str(), nullptr);
    if (code != MOSQ_ERR_SUCCESS) {
        problem = std::string("cannot set up the MQTT client: ") + mosquitto_strerror(code);
        return false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

bool BrokerLink::Stop(std::chrono::milliseconds patience)
{
    // There is no thread when Start failed or was not called, or when an earlier Stop has joined
    // it.
    if (!thread_.joinable())
        return true;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stopping_ = true;
        stopped_.notify_all();
        // The wait lets go of the mutex, which Run needs to see stopping_ and to set finished_.
        // After a false the thread is still joinable.
        if (!stopped_.wait_for(lock, patience, [this] { return finished_; }))
            return false;
    }
    thread_.join();
    return true;
}

bool BrokerLink::Publish(const std::string& topic, const std::string& payload, bool retain)
{
    if (!connected_.load())
        return false;
    std::lock_guard hold(clientLock_);
    return Handed(HandOver(topic, payload, retain, nullptr));
}

int BrokerLink::HandOver(const std::string& topic, const std::string& payload, bool retain,
                         const mqtt5__property* properties)
{
    int code = mosquitto_publish_v5(client_, nullptr, topic.c_str(), Length(payload), payload.data(), config_.qos,
                                    retain, properties);
    if (mosquitto_want_write(client_))
        ::eventfd_write(wake_.Get(), 1);
    return code;
}

bool BrokerLink::Backlogged() const
{
    return unacknowledged_.load() >= kMostUnacknowledged;
}

bool BrokerLink::Handed(int code)
{
    if (code != MOSQ_ERR_SUCCESS)
        return false;
    unacknowledged_.fetch_add(1);
    return true;
}

bool BrokerLink::PublishReply(const std::string& topic, const std::string& payload, const std::string& correlation)
{
    mosquitto_property* list = nullptr;
    if (!correlation.empty())
        mosquitto_property_add_binary(&list, MQTT_PROP_CORRELATION_DATA, correlation.data(),
                                      static_cast<std::uint16_t>(correlation.size()));
    Properties properties(list);
    std::lock_guard hold(clientLock_);
    return Handed(HandOver(topic, payload, false, properties.get()));
}

// The first connect gives the session's properties, which every reconnect
// reuses; it waits for the connection to be made, which on a refused port
// is at once. Reconnects do not wait: the loop completes them.
bool BrokerLink::Connect(bool first)
{
    int code = MOSQ_ERR_SUCCESS;
    tlsRefusalSaid_ = false;
    if (first) {
        mosquitto_property* list = nullptr;
        mosquitto_property_add_int32(&list, MQTT_PROP_SESSION_EXPIRY_INTERVAL, kSessionExpirySeconds);
        Properties properties(list);
        code = mosquitto_connect_bind_v5(client_, config_.host.c_str(), config_.port, kKeepaliveSeconds, nullptr,
                                         properties.get());
    } else {
        code = mosquitto_reconnect_async(client_);
    }
    if (code == MOSQ_ERR_SUCCESS)
        return true;
    // Said already, with why; a line of its own would make the next
    // attempt's refusal new again, and said at every attempt.
    if (code == MOSQ_ERR_TLS && tlsRefusalSaid_)
        return false;
    std::string problem = code == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(code);
    if (problem != lastProblem_ && handlers_.log)
        handlers_.log("broker " + config_.host + ":" + std::to_string(config_.port) + " cannot be reached: " + problem +
                      "; trying again");
    lastProblem_ = problem;
    return false;
}

void BrokerLink::Run()
{
    bool first = true;
    bool linked = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                break;
        }
        if (!linked) {
            {
                std::lock_guard hold(clientLock_);
                linked = Connect(first);
            }
            first = false;
            if (!linked) {
                BackOff();
                continue;
            }
        }
        if (LoopOnce() != MOSQ_ERR_SUCCESS) {
            linked = false;
            BackOff();
        }
    }
    std::unique_lock client(clientLock_);
    if (connected_.load()) {
        Publish(topics_.Status(), kOffline, true);
        mosquitto_disconnect_v5(client_, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
        // Sends what is queued, the offline status and the disconnect.
        for (int round = 0; round < 20 && mosquitto_loop(client_, kLoopTimeoutMs, 1) == MOSQ_ERR_SUCCESS; ++round) {
        }
    }
    client.unlock();
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    stopped_.notify_all();
}

// While the connection is being made, libmosquitto's own wait in the loop
// takes the handshake's steps as they come, with the lock held: nothing is
// published meanwhile. Once connected, the wait is this thread's own, so
// that a publish from another thread need not wait for it.
int BrokerLink::LoopOnce()
{
    bool connected = connected_.load();
    if (connected)
        WaitForBroker();
    std::lock_guard hold(clientLock_);
    int code = mosquitto_loop(client_, connected ? 0 : kLoopTimeoutMs, 1);
    if (std::exchange(accepted_, false) && code == MOSQ_ERR_SUCCESS)
        StartSession();
    return code;
}

// Until the broker sends, the socket takes what libmosquitto still has to
// write, a publish leaves some unwritten (HandOver), or the round's time is
// up. Only this thread closes the socket, so it stays the one polled.
void BrokerLink::WaitForBroker()
{
    pollfd polled[2] = {};
    {
        std::lock_guard hold(clientLock_);
        polled[0].fd = mosquitto_socket(client_);
        polled[0].events = static_cast<short>(POLLIN | (mosquitto_want_write(client_) ? POLLOUT : 0));
    }
    polled[1].fd = wake_.Get();
    polled[1].events = POLLIN;
    if (::poll(polled, 2, kLoopTimeoutMs) > 0 && (polled[1].revents & POLLIN) != 0) {
        eventfd_t wakes = 0;
        ::eventfd_read(wake_.Get(), &wakes);
    }
}

void BrokerLink::BackOff()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before sleeping too, so a stop that came just earlier is not slept
    // through.
    stopped_.wait_for(lock, backoff_, [this] { return stopping_; });
    // After 3200 ms, the doubled 6400 is cut to 5000, where it stays until a connection is
    // accepted.
    backoff_ = std::min(backoff_ * 2, kLongestBackoff);
}

void BrokerLink::OnConnect(mosquitto*, void* self, int code, int, const mqtt5__property*)
{
    BrokerLink& link = *static_cast<BrokerLink*>(self);
    if (code != 0) {
        std::string problem = mosquitto_reason_string(code);
        if (problem != link.lastProblem_ && link.handlers_.log)
            link.handlers_.log("broker " + link.config_.host + ":" + std::to_string(link.config_.port) +
                               " refused the connection: " + problem);
        link.lastProblem_ = problem;
        return;
    }
    link.backoff_ = kFirstBackoff;
    link.lastProblem_.clear();
    link.takeover_.Connected(SessionTakeover::Clock::now());
    // At QoS 0 what was not yet written when the last connection went was
    // dropped, never to be counted off; at QoS 1 and 2 it goes again now.
    if (link.config_.qos == 0)
        link.unacknowledged_.store(0);
    link.accepted_ = true;
}

// Once the loop that took the broker's acceptance has returned: not from
// within libmosquitto's callback, whose lock a publish written at once
// would take in the opposite order to the loop's.
void BrokerLink::StartSession()
{
    connected_.store(true);
    // Not our own messages back, nor the retained ones of earlier runs.
    mosquitto_subscribe_v5(client_, nullptr, topics_.Everything().c_str(), config_.qos,
                           MQTT_SUB_OPT_NO_LOCAL | MQTT_SUB_OPT_SEND_RETAIN_NEVER, nullptr);
    Publish(topics_.Status(), kOnline, true);
    if (handlers_.log)
        handlers_.log("connected to broker " + config_.host + ":" + std::to_string(config_.port));
    if (handlers_.connected)
        handlers_.connected();
}

void BrokerLink::OnDisconnect(mosquitto*, void* self, int code, const mqtt5__property*)
{
    BrokerLink& link = *static_cast<BrokerLink*>(self);
    bool wasConnected = link.connected_.exchange(false);
    if (!wasConnected || code == 0)
        return;
    std::optional<std::string> taken = link.takeover_.Lost(code, SessionTakeover::Clock::now(), link.config_.clientId);
    if (taken)
        link.backoff_ = kLongestBackoff;
    if (!link.handlers_.log)
        return;
    if (taken)
        link.handlers_.log(*taken + "; trying again in " + std::to_string(kLongestBackoff.count() / 1000) + " s");
    else
        link.handlers_.log("lost the broker: " + std::string(mosquitto_strerror(code)) + "; reconnecting");
}

// libmosquitto says a refused handshake only in its own log: a host name
// it checked itself in a line of its own, then OpenSSL's error that ended
// the handshake; why OpenSSL refused the broker's certificate (an unknown
// CA, expired) is the verification's result, asked while the connection is
// still there.
void BrokerLink::OnLibraryLog(mosquitto* client, void* self, int level, const char* text)
{
    BrokerLink& link = *static_cast<BrokerLink*>(self);
    std::string_view line(text);
    if (level != MOSQ_LOG_ERR)
        return;
    if (line.find("host name verification failed") != std::string_view::npos) {
        link.tlsRefusal_ = "its certificate is not for host name " + link.config_.host;
        return;
    }
    if (!line.starts_with("OpenSSL Error"))
        return;
    const SSL* tls = static_cast<const SSL*>(mosquitto_ssl_get(client));
    long verified = tls != nullptr ? SSL_get_verify_result(tls) : X509_V_OK;
    std::string problem = std::exchange(link.tlsRefusal_, {});
    if (problem.empty())
        problem = verified != X509_V_OK ? std::string("its certificate: ") + X509_verify_cert_error_string(verified)
                                        : std::string(line);
    if (problem != link.lastProblem_ && link.handlers_.log)
        link.handlers_.log("broker " + link.config_.host + ":" + std::to_string(link.config_.port) +
                           " refused over TLS: " + problem + "; trying again");
    link.lastProblem_ = problem;
    link.tlsRefusalSaid_ = true;
}

void BrokerLink::OnPublish(mosquitto*, void* self, int, int, const mqtt5__property*)
{
    static_cast<BrokerLink*>(self)->unacknowledged_.fetch_sub(1);
}

void BrokerLink::OnMessage(mosquitto*, void* self, const mosquitto_message* message, const mqtt5__property* properties)
{
    BrokerLink& link = *static_cast<BrokerLink*>(self);
    if (!link.handlers_.message || message->topic == nullptr)
        return;
    // The library owns the message only for the length of this callback, so the handler gets
    // copies. The payload is copied by its length, as it need not end in a zero.
    IncomingMessage incoming;
    incoming.topic = message->topic;
    if (message->payload != nullptr && message->payloadlen > 0)
        incoming.payload.assign(static_cast<const char*>(message->payload),
                                static_cast<std::size_t>(message->payloadlen));
    incoming.responseTopic = ReadString(properties, MQTT_PROP_RESPONSE_TOPIC);
    incoming.correlation = ReadBinary(properties, MQTT_PROP_CORRELATION_DATA);
    link.handlers_.message(std::move(incoming));
}

} // namespace mqtt
