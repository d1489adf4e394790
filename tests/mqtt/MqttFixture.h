#pragma once

// zelmqtt between the real backplane and Debian's mosquitto broker, with
// mosquitto_sub and mosquitto_pub as the clients nobody here wrote. Each
// test has a temporary backplane, a broker of its own on a free loopback
// port with a configuration the test chooses (TLS with certificates made by
// openssl, a password file, persistence), and zelmqtt with a configuration
// file of its own.

#include "TempBackplane.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kPrefix = "test/rack";
inline constexpr std::chrono::milliseconds kPatience(5000);

struct BrokerSetup {
    bool tls = false; // TLS listeners that ask for a client certificate
    // The broker's certificate: "broker" for localhost, "elsewhere" for
    // another name, "stranger" for localhost from a CA zelmqtt does not know.
    std::string brokerCertificate = "broker";
    bool password = false; // logins from a password file, no anonymous clients
    bool persistence = false;
    // No listener on zelmqtt's port: the test's clients reach the broker,
    // zelmqtt does not.
    bool zelmqttLocked = false;
};

// A message as mosquitto_sub printed it.
struct Message {
    std::string topic;
    std::string correlation;
    std::string payload;
};

// mosquitto_sub on some topics; every message is kept, in order.
class Subscriber {
public:
    explicit Subscriber(const std::vector<std::string>& argv);
    ~Subscriber();
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    // The first message from the one at `from` on that matches; nullopt
    // after the timeout.
    std::optional<Message> WaitFor(const std::function<bool(const Message&)>& match,
                                   std::chrono::milliseconds timeout = kPatience, std::size_t from = 0);
    // The first on the topic whose payload holds the text.
    std::optional<Message> WaitFor(const std::string& topic, const std::string& text,
                                   std::chrono::milliseconds timeout = kPatience);
    // What came so far, and whatever comes within the time.
    const std::vector<Message>& Collect(std::chrono::milliseconds time);
    std::size_t Count() const { return messages_.size(); }

private:
    bool ReadSome(std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int fd_ = -1;
    std::string pending_;
    std::vector<Message> messages_;
};

class MqttTest : public ::testing::Test {
protected:
    MqttTest();
    ~MqttTest() override;

    void StartBroker(BrokerSetup setup = {});
    void StopBroker();
    // Writes zelmqtt's configuration with the broker's port, the test's
    // prefix and the extra lines, starts zelmqtt and waits until it has
    // connected.
    void StartZelmqtt(const std::string& extraKeys = "");
    // The configuration file with those lines, mode 0600.
    std::string WriteConfig(const std::string& extraKeys, const std::string& name = "mqtt.toml",
                            const std::string& prefix = kPrefix);

    // A subscriber on the topics (under the prefix unless absolute, "/..."),
    // and on the status, once the broker has answered it.
    std::unique_ptr<Subscriber> Subscribe(const std::vector<std::string>& topics);
    // mosquitto_pub, MQTT 5, at QoS 1; its exit status.
    int Publish(const std::string& topic, const std::string& payload, const std::vector<std::string>& extra = {});
    // mosquitto_pub as above, sending each line written to it, connected
    // for as long as it runs: a message then goes out at once.
    std::unique_ptr<TestProcess> PublishLines(const std::string& topic);

    // What the test's clients need to reach the broker: their port, TLS, login.
    std::vector<std::string> ClientArgs() const;
    std::string Listener(int on) const;
    std::string Topic(const std::string& under) const { return std::string(kPrefix) + "/" + under; }

    TempBackplane rack;
    std::string directory;
    // The broker listens for zelmqtt on one port and for the test's clients
    // on another, so that a test can keep zelmqtt out alone.
    int port = 0;
    int clientPort = 0;
    BrokerSetup setup;
    std::unique_ptr<TestProcess> broker;
    std::unique_ptr<TestProcess> zelmqtt;
};

// The state message's field as text, "" when it has none: "0x5", "16", "true".
std::string Field(const Message& message, const std::string& key);
