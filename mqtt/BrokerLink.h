#pragma once

// zelmqtt's connection to its broker, on libmosquitto with MQTT 5: the login
// and TLS of the configuration, PREFIX/status online while connected and
// offline as the last will and at a clean stop, the commands' subscription,
// and reconnecting with a back-off from 100 ms doubling to 5 s for as long
// as it runs; at 5 s at once when another client took the session
// (SessionTakeover.h), so as not to take it back ten times a second. The session outlives a connection for an hour, so
// that commands the broker took at QoS 1 while zelmqtt was away still come.
//
// One thread of its own runs the connection; Publish may be called from any
// thread, and once connected writes the message to the broker's socket at
// once, on the caller's thread: a change goes out as soon as the thread
// that saw it has built its message, not after a wake-up of the
// connection's thread. So every call into libmosquitto is made under one
// lock, which its thread holds only while it handles what came in or is
// due, never while it waits; the library is never entered by two threads at
// once, as it needs when it runs no thread of its own. The handlers are
// called on the connection's thread, with that lock held (they may publish,
// which libmosquitto then only queues), and must not wait long.

#include "MqttConfig.h"
#include "SessionTakeover.h"
#include "Topics.h"

#include "UniqueFd.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

namespace mqtt {

// A message that came in, with the MQTT 5 properties a result needs.
struct IncomingMessage {
    std::string topic;
    std::string payload;
    std::string responseTopic; // empty when the request names none
    std::string correlation;   // the correlation data's bytes, if any
};

struct BrokerHandlers {
    // Each time the broker accepted the connection and the status is online.
    std::function<void()> connected;
    std::function<void(IncomingMessage)> message;
    // One line for the log: connections made, lost and refused.
    std::function<void(const std::string&)> log;
};

class BrokerLink {
public:
    BrokerLink(const MqttConfig& config, BrokerHandlers handlers);
    ~BrokerLink();
    BrokerLink(const BrokerLink&) = delete;
    BrokerLink& operator=(const BrokerLink&) = delete;

    // Sets the client up and starts connecting; false with problem when
    // libmosquitto refuses the setup (TLS files, the will).
    bool Start(std::string& problem);
    // Publishes offline, disconnects and ends the thread. False when the
    // thread is still inside the first connect after the patience, as to a
    // broker whose packets are dropped: the program can only exit then, as
    // the thread cannot be interrupted there and there is nothing to say
    // offline to.
    bool Stop(std::chrono::milliseconds patience);

    // A topic's state, at the configuration's QoS. False while not
    // connected: libmosquitto would keep every state until the reconnect and
    // send them all, the stale before the current, which the caller keeps
    // instead, the latest only, to publish on the next connect.
    bool Publish(const std::string& topic, const std::string& payload, bool retain);
    // Whether more messages wait for the broker than keep it busy: the
    // caller holds its states back meanwhile, rather than have libmosquitto
    // queue them without end for a broker that takes them slower than they
    // come or has gone without a word. Any thread.
    bool Backlogged() const;
    // A command's result, with its correlation data, to topic.
    bool PublishReply(const std::string& topic, const std::string& payload, const std::string& correlation);

private:
    static void OnConnect(mosquitto* client, void* self, int code, int flags, const mqtt5__property* properties);
    static void OnDisconnect(mosquitto* client, void* self, int code, const mqtt5__property* properties);
    static void OnLibraryLog(mosquitto* client, void* self, int level, const char* text);
    static void OnPublish(mosquitto* client, void* self, int mid, int code, const mqtt5__property* properties);
    static void OnMessage(mosquitto* client, void* self, const mosquitto_message* message,
                          const mqtt5__property* properties);

    void Run();
    // One round of the connection: while connected it waits for the broker
    // without the lock, then handles what came in or is due with it.
    int LoopOnce();
    void WaitForBroker();
    // Under the lock, once the broker accepted the connection: the
    // subscription, the status online, the handlers told.
    void StartSession();
    // Under the lock: a message to libmosquitto, written at once unless
    // called from a handler; the connection's thread is woken for what the
    // socket did not take.
    int HandOver(const std::string& topic, const std::string& payload, bool retain, const mqtt5__property* properties);
    // Counts a message libmosquitto took (code success) as waiting.
    bool Handed(int code);
    bool Connect(bool first);
    // Sleeps for the back-off or until Stop; then doubles it.
    void BackOff();

    MqttConfig config_;
    Topics topics_;
    BrokerHandlers handlers_;
    mosquitto* client_ = nullptr;
    // Held for every call into libmosquitto; recursive, as what runs with it
    // held publishes too (the session's start, a handler's answer).
    std::recursive_mutex clientLock_;
    // Wakes the connection's thread from its wait for the broker.
    backplane::UniqueFd wake_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    bool finished_ = false; // the thread has nothing left to do
    std::atomic<bool> connected_{false};
    bool accepted_ = false;              // by the broker, in the loop under way; the session is not started yet
    std::atomic<int> unacknowledged_{0}; // handed to libmosquitto, not yet sent (QoS 0) or acknowledged
    std::chrono::milliseconds backoff_;
    std::string lastProblem_; // so that a broker down is logged once, not at every attempt
    SessionTakeover takeover_;
    std::string tlsRefusal_; // why libmosquitto itself refused the handshake under way
    // A refused handshake was said while the connect under way ran: its
    // failure is that refusal, not a broker that cannot be reached.
    bool tlsRefusalSaid_ = false;
};

} // namespace mqtt
