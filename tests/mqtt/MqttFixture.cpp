/*
 * Runs a real Mosquitto broker, zelmqtt and the Mosquitto command-line clients as child processes,
 * joined by files in the rack's temporary directory. StartBroker comes first: it picks the ports
 * and keeps the chosen setup, from which WriteConfig and ClientArgs derive matching TLS and login
 * settings. zelmqtt connects to one port and the tests' clients to another, so one can be shut
 * while the other stays open. A Subscriber turns its client's output into messages, which the
 * waiting calls search in order of arrival.
 */
#include "MqttFixture.h"

#include "LoopbackPort.h"
#include "Within.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fstream>

// Handed to posix_spawnp so that the client inherits the test's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The chmod follows the write, so the final mode does not depend on the umask. zelmqtt refuses a
// password file that others can read, so the mode matters.
void WriteFile(const std::string& path, const std::string& text, mode_t mode)
{
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

bool RunToEnd(const std::vector<std::string>& argv)
{
    TestProcess process(argv);
    return process.Finish(std::chrono::seconds(20)).exitCode == 0;
}

// A CA, and certificates it signed: for the broker (localhost), for a
// broker of another name, and for the client; and a broker certificate for
// localhost that a CA of another's signed, in the directory.
void MakeCertificates(const std::string& dir)
{
    // With -x509 the certificate signs itself, and -nodes leaves the key without a passphrase,
    // which openssl would otherwise stop to ask for.
    auto makeCa = [&](const std::string& name, const std::string& subject) {
        ASSERT_TRUE(
            RunToEnd({"/usr/bin/openssl", "req", "-x509", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", subject,
                      "-days", "2", "-keyout", dir + "/" + name + ".key", "-out", dir + "/" + name + ".crt"}));
    };
    // Makes a key and a request, then has the CA sign the request. For "broker" this leaves
    // broker.key, broker.csr, broker.ext and broker.crt in the directory, and the broker's
    // configuration builds its paths from the same name.
    auto make = [&](const std::string& name, const std::string& subject,
                    const std::string& names = "DNS:localhost,IP:127.0.0.1", const std::string& ca = "ca") {
        ASSERT_TRUE(RunToEnd({"/usr/bin/openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", subject,
                              "-keyout", dir + "/" + name + ".key", "-out", dir + "/" + name + ".csr"}));
        // The host names go in at signing, through this file, since they are not part of the
        // request.
        WriteFile(dir + "/" + name + ".ext", "subjectAltName=" + names + "\n", 0600);
        ASSERT_TRUE(RunToEnd({"/usr/bin/openssl", "x509", "-req", "-in", dir + "/" + name + ".csr", "-CA",
                              dir + "/" + ca + ".crt", "-CAkey", dir + "/" + ca + ".key", "-CAcreateserial", "-days",
                              "2", "-extfile", dir + "/" + name + ".ext", "-out", dir + "/" + name + ".crt"}));
        ::chmod((dir + "/" + name + ".key").c_str(), 0600);
    };
    // Both CAs come first, because each later call signs with the files of one of them.
    makeCa("ca", "/CN=test ca");
    makeCa("otherca", "/CN=another ca");
    make("broker", "/CN=localhost");
    // This one and the next each fail a single check of the client's: the first has the right
    // signer and the wrong name, the second the right name and the wrong signer.
    make("elsewhere", "/CN=elsewhere.example", "DNS:elsewhere.example");
    make("stranger", "/CN=localhost", "DNS:localhost,IP:127.0.0.1", "otherca");
    make("client", "/CN=rack");
}

bool PortAnswers(int port)
{
    int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bool answers = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return answers;
}

} // namespace

Subscriber::Subscriber(const std::vector<std::string>& argv)
{
    int pipeFds[2];
    // Both ends close on exec, so processes started later do not hold the pipe open. The copy that
    // adddup2 makes as descriptor 1 lacks that flag and becomes the client's standard output.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    // The pointers borrow the caller's strings, which outlive the spawn, and the list has to end
    // with a null.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // The destructor signals only a positive pid; kill with -1 would reach every process the user
    // may signal.
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid_ = -1;
    // The write end is closed here as well: while this process held it, a read after the client's
    // exit would wait rather than report the end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    fd_ = pipeFds[0];
}

// The wait after the kill reaps the client, which would otherwise stay as a zombie until the test
// program ends.
Subscriber::~Subscriber()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::close(fd_);
}

// Does at most one read. It gives false on a timeout, the end of the output or an error, and true
// for any bytes, even when they complete no message.
bool Subscriber::ReadSome(std::chrono::milliseconds timeout)
{
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0)
        return false;
    char buffer[4096];
    ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got <= 0)
        return false;
    pending_.append(buffer, static_cast<std::size_t>(got));
    // A read can end in the middle of a line, so the rest stays in pending_ for the next call:
    // "a||x\nb|" gives one message and keeps "b|". The erase stands in the loop's header so that a
    // skipped line is removed too.
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1)) {
        std::string line = pending_.substr(0, end);
        // Splits at the first two bars only, so a payload may hold more of them:
        // "rack/status||a|b" gives the topic "rack/status", an empty middle field and the payload
        // "a|b". A line with fewer than two bars is dropped.
        std::size_t first = line.find('|');
        std::size_t second = line.find('|', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        messages_.push_back(
            Message{line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)});
    }
    return true;
}

std::optional<Message> Subscriber::WaitFor(const std::function<bool(const Message&)>& match,
                                           std::chrono::milliseconds timeout, std::size_t from)
{
    auto deadline = Clock::now() + timeout;
    // Messages that came before the call count as well, from index `from` on. The position is kept
    // between reads, so each message is tested once, and the list is searched before the time is
    // checked.
    for (std::size_t at = from;;) {
        for (; at < messages_.size(); ++at) {
            if (match(messages_[at]))
                return messages_[at];
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        ReadSome(left);
    }
}

std::optional<Message> Subscriber::WaitFor(const std::string& topic, const std::string& text,
                                           std::chrono::milliseconds timeout)
{
    return WaitFor(
        [&](const Message& message) {
            // The topic must be equal, while the text may stand anywhere in the payload; an empty
            // text matches every payload.
            return message.topic == topic && message.payload.find(text) != std::string::npos;
        },
        timeout);
}

// Waits the full time however many messages come, which suits a check that something does not
// arrive. The list also holds what earlier calls read, and later reads add to it.
const std::vector<Message>& Subscriber::Collect(std::chrono::milliseconds time)
{
    auto deadline = Clock::now() + time;
    for (auto left = time; left.count() > 0;
         left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()))
        ReadSome(left);
    return messages_;
}

MqttTest::MqttTest() : directory(rack.Directory()) {}

// Either process may be missing, stopped by the test or not started at all.
MqttTest::~MqttTest()
{
    if (zelmqtt)
        zelmqtt->Stop(SIGKILL);
    if (broker)
        broker->Stop(SIGKILL);
}

// The listener on a port, with the setup's TLS.
std::string MqttTest::Listener(int on) const
{
    // Mosquitto applies the TLS settings to the listener named above them, so each listener needs
    // its own block, in this order.
    std::string listener = "listener " + std::to_string(on) + " 127.0.0.1\n";
    if (setup.tls)
        listener += "cafile " + directory + "/ca.crt\ncertfile " + directory + "/" + setup.brokerCertificate +
                    ".crt\nkeyfile " + directory + "/" + setup.brokerCertificate + ".key\nrequire_certificate true\n";
    return listener;
}

void MqttTest::StartBroker(BrokerSetup chosen)
{
    setup = chosen;
    // The ports are picked once and kept, so a broker started again is found where zelmqtt and the
    // clients already look.
    if (port == 0) {
        port = FreeLoopbackPort();
        clientPort = FreeLoopbackPort();
    }
    // Certificates are made on first need and reused after a restart, which spares the key
    // generation and keeps the CA the clients were given.
    if (setup.tls && ::access((directory + "/ca.crt").c_str(), R_OK) != 0)
        MakeCertificates(directory);
    // Run as root, the broker would become the mosquitto user, who cannot
    // read the test's private folder.
    std::string config = std::string("user ") + ::getpwuid(::geteuid())->pw_name + "\n";
    // A locked-out zelmqtt finds nothing listening on its port, while the tests' clients still
    // reach the broker on theirs.
    if (!setup.zelmqttLocked)
        config += Listener(port);
    config += Listener(clientPort);
    if (setup.password) {
        // Here -c creates the file and -b takes the password from the command line instead of
        // asking for it. The login is the one that WriteConfig and ClientArgs use.
        if (::access((directory + "/broker.passwd").c_str(), R_OK) != 0) {
            ASSERT_TRUE(
                RunToEnd({"/usr/bin/mosquitto_passwd", "-b", "-c", directory + "/broker.passwd", "rack", "s3cret"}));
        }
        config += "password_file " + directory + "/broker.passwd\nallow_anonymous false\n";
    } else {
        config += "allow_anonymous true\n";
    }
    if (setup.persistence)
        config += "persistence true\npersistence_location " + directory + "/\n";
    WriteFile(directory + "/broker.conf", config, 0600);
    broker = std::make_unique<TestProcess>(
        std::vector<std::string>{"/usr/sbin/mosquitto", "-c", directory + "/broker.conf"});
    // The clients' port is asked because it is configured in every setup, unlike zelmqtt's.
    ASSERT_TRUE(Within(kPatience, [&] { return PortAnswers(clientPort); })) << "the broker did not start";
}

void MqttTest::StopBroker()
{
    // SIGTERM lets the broker shut down in order and save its state, which a later start with
    // persistence reads back; SIGKILL would not.
    broker->Stop(SIGTERM);
    broker.reset();
}

std::string MqttTest::WriteConfig(const std::string& extraKeys, const std::string& name, const std::string& prefix)
{
    // The extra keys are appended to these, and TOML forbids a key given twice, so they must not
    // repeat one written here.
    std::string text = "port = " + std::to_string(port) + "\nprefix = \"" + prefix + "\"\n";
    if (setup.tls) {
        text += "host = \"localhost\"\ntls_ca = \"" + directory + "/ca.crt\"\ntls_cert = \"" + directory +
                "/client.crt\"\ntls_key = \"" + directory + "/client.key\"\n";
    }
    if (setup.password) {
        WriteFile(directory + "/password", "s3cret\n", 0600);
        text += "username = \"rack\"\npassword_file = \"" + directory + "/password\"\n";
    }
    std::string path = directory + "/" + name;
    WriteFile(path, text + extraKeys, 0600);
    return path;
}

void MqttTest::StartZelmqtt(const std::string& extraKeys)
{
    zelmqtt = std::make_unique<TestProcess>(std::vector<std::string>{ZELMQTT_PATH, "--config", WriteConfig(extraKeys)});
    // Returns once zelmqtt has reported its connection, so a test can publish to it right away.
    ASSERT_TRUE(zelmqtt->WaitForError("connected to broker", kPatience)) << "zelmqtt did not connect";
}

std::vector<std::string> MqttTest::ClientArgs() const
{
    // MQTT 5 is needed for the correlation data, which older protocol versions do not carry and
    // Subscribe prints as the middle field.
    std::vector<std::string> args{"-p", std::to_string(clientPort), "-V", "mqttv5"};
    if (setup.tls) {
        args.insert(args.end(), {"-h", "localhost", "--cafile", directory + "/ca.crt", "--cert",
                                 directory + "/client.crt", "--key", directory + "/client.key"});
    } else {
        args.insert(args.end(), {"-h", "127.0.0.1"});
    }
    if (setup.password)
        args.insert(args.end(), {"-u", "rack", "-P", "s3cret"});
    return args;
}

std::unique_ptr<Subscriber> MqttTest::Subscribe(const std::vector<std::string>& topics)
{
    // The format has to match what ReadSome splits: topic, correlation data and payload with bars
    // between.
    std::vector<std::string> argv{"/usr/bin/mosquitto_sub", "-F", "%t|%D|%p"};
    std::vector<std::string> client = ClientArgs();
    argv.insert(argv.end(), client.begin(), client.end());
    // A leading slash marks a full topic and is cut off: "/plant/x" subscribes to "plant/x". Other
    // names are put through Topic.
    for (const std::string& topic : topics)
        argv.insert(argv.end(), {"-t", topic.starts_with("/") ? topic.substr(1) : Topic(topic)});
    // Always subscribed, as the sign that the subscription works; a test that goes through all
    // messages will therefore meet status messages too.
    argv.insert(argv.end(), {"-t", Topic("status")});
    auto subscriber = std::make_unique<Subscriber>(argv);
    // The status is retained once zelmqtt has run: the subscription is in.
    if (zelmqtt) {
        EXPECT_TRUE(subscriber->WaitFor(Topic("status"), "")) << "no status from the broker";
    }
    return subscriber;
}

// Gives the client's exit code. At QoS 1 the client waits for the broker's acknowledgement, so 0
// means the broker has the message, not that zelmqtt has acted on it.
int MqttTest::Publish(const std::string& topic, const std::string& payload, const std::vector<std::string>& extra)
{
    std::vector<std::string> argv{"/usr/bin/mosquitto_pub", "-q", "1", "-t",
                                  topic.starts_with("/") ? topic.substr(1) : Topic(topic)};
    // An argument ends at a NUL byte; a file carries every byte.
    if (payload.find('\0') != std::string::npos) {
        // One file name serves every call, which works because the client has finished before this
        // returns.
        std::string file = directory + "/payload";
        WriteFile(file, payload, 0600);
        argv.insert(argv.end(), {"-f", file});
    } else {
        argv.insert(argv.end(), {"-m", payload});
    }
    std::vector<std::string> client = ClientArgs();
    argv.insert(argv.end(), client.begin(), client.end());
    argv.insert(argv.end(), extra.begin(), extra.end());
    TestProcess process(argv);
    return process.Finish(std::chrono::seconds(10)).exitCode;
}

std::unique_ptr<TestProcess> MqttTest::PublishLines(const std::string& topic)
{
    // With -l the client publishes each line of its standard input as a message over one
    // connection, and it runs on until that input ends. Here the topic has no leading-slash form.
    std::vector<std::string> argv{"/usr/bin/mosquitto_pub", "-q", "1", "-l", "-t", Topic(topic)};
    std::vector<std::string> client = ClientArgs();
    argv.insert(argv.end(), client.begin(), client.end());
    return std::make_unique<TestProcess>(argv);
}

std::string Field(const Message& message, const std::string& key)
{
    // The false turns exceptions off, so a payload that is no JSON gives a discarded value and,
    // like a missing key, an empty text.
    nlohmann::json json = nlohmann::json::parse(message.payload, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains(key))
        return "";
    const nlohmann::json& value = json[key];
    // Strings come without their quotes and other values as JSON text: {"slot":3} gives "3" and
    // {"on":true} gives "true". The string "3" and the number 3 thus look the same to the caller.
    return value.is_string() ? value.get<std::string>() : value.dump();
}
