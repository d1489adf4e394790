// zelmqtt: publishes each slot of the backplane to an MQTT broker as it
// changes, and takes output writes and latch clears from it, until SIGINT
// or SIGTERM.

#include "BrokerLink.h"
#include "CommandWorker.h"
#include "MqttConfig.h"
#include "RackPublisher.h"

#include "BackplanePath.h"
#include "BackplaneWatch.h"
#include "CheckedOutput.h"
#include "Die.h"
#include "FileLeftPolicy.h"
#include "FileToolOptions.h"
#include "OpenAndClaim.h"
#include "QueuedLog.h"
#include "RunUntilStopped.h"
#include "StopSignals.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <thread>

namespace {

// The longest a round of publishing waits for a change: what a change that
// announces nothing (a bridge gone silent, whose slots fail by their age)
// waits at most, and how soon a reconnect is seen.
constexpr std::chrono::milliseconds kLongestQuiet(100);
// How soon a replaced backplane file is seen.
constexpr std::chrono::milliseconds kFileLook(100);
// How long a stop waits for the broker's thread: sending offline and the
// disconnect takes milliseconds, a first connect to a broker whose packets
// are dropped until the system gives up on it.
constexpr std::chrono::milliseconds kStopPatience(3000);

void PrintHelp()
{
    std::printf("Usage: zelmqtt [--config FILE]\n"
                "       zelmqtt --check [FILE]\n"
                "       zelmqtt --version\n\n"
                "Publishes each slot of the backplane to an MQTT broker as it changes, and\n"
                "takes output writes and latch clears from it, until SIGINT or SIGTERM. The\n"
                "configuration is TOML, $XDG_CONFIG_HOME/zelsdk/mqtt.toml by default (else\n"
                "~/.config/zelsdk/mqtt.toml; without it, a broker on 127.0.0.1:1883), and\n"
                "must be yours and not writable by others. --check only checks the file.\n"
                "One zelmqtt runs per backplane. Exit status: 0 stopped by a signal, or the\n"
                "file checked; 1 the backplane cannot be used, is published already, or its\n"
                "file was replaced; 2 the configuration is refused.\n");
}

// The config file named, if any, and whether only to check it.
using Options = tool::FileToolOptions;

Options ParseOptions(std::span<char*> args)
{
    return tool::ParseFileToolOptions(args, "zelmqtt", "--config", PrintHelp);
}

// A file named is read; without one, the default file when there is one,
// else every key at its default.
mqtt::MqttConfig LoadConfig(const Options& options)
{
    std::string path = options.path.value_or(mqtt::DefaultConfigPath());
    struct stat status {};
    if (!options.path && ::lstat(path.c_str(), &status) != 0 && errno == ENOENT)
        return mqtt::DefaultMqttConfig();
    std::string error;
    std::optional<mqtt::MqttConfig> config = mqtt::LoadMqttConfig(path, error);
    if (!config)
        tool::DieBadInput("%s", error.c_str());
    return *config;
}

// Publishes what changed, then sleeps until the next change; counted as a
// waiter before each look, so that a change made while it looks is not
// slept through.
void PublishUntilStopped(const backplane::Backplane& backplane, mqtt::RackPublisher& publisher,
                         const std::atomic<bool>& stopping)
{
    while (!stopping.load()) {
        backplane::ChangeWait wait(backplane.Changes());
        publisher.PublishChanges(backplane);
        wait.Sleep(kLongestQuiet);
    }
}

int CheckOnly(const mqtt::MqttConfig& config)
{
    std::printf("%s: broker %s:%d%s, prefix %s, no errors\n", config.path.empty() ? "defaults" : config.path.c_str(),
                config.host.c_str(), config.port, config.Tls() ? " over TLS" : "", config.prefix.c_str());
    tool::FinishOutput();
    return 0;
}

// Publishes the rack and takes its commands until SIGINT or SIGTERM, or
// until the backplane file is left: then what became of it. The broker's,
// the publishing and the commands' threads are all gone on return.
std::optional<std::string> PublishRack(const mqtt::MqttConfig& config, const backplane::Backplane& backplane,
                                       const service::BackplaneWatch& watch, const tool::StopSignals& stop,
                                       service::QueuedLog& log)
{
    std::atomic<bool> stopping{false};
    mqtt::RackPublisher* publisherOf = nullptr;
    mqtt::CommandWorker* commandsOf = nullptr;
    mqtt::BrokerLink broker(config, mqtt::BrokerHandlers{
                                        [&publisherOf] {
                                            if (publisherOf != nullptr)
                                                publisherOf->RepublishAll();
                                        },
                                        [&commandsOf](mqtt::IncomingMessage message) {
                                            if (commandsOf != nullptr)
                                                commandsOf->Take(std::move(message));
                                        },
                                        [&log](const std::string& line) { log.Line(line); },
                                    });
    mqtt::RackPublisher publisher(config, broker);
    mqtt::CommandWorker commands(config, backplane, watch, broker);
    publisherOf = &publisher;
    commandsOf = &commands;
    std::string problem;
    if (!broker.Start(problem))
        tool::DieFailure("%s", problem.c_str());
    std::printf("publishing backplane %s to %s:%d as %s\n", backplane.Path().c_str(), config.host.c_str(), config.port,
                config.prefix.c_str());
    std::fflush(stdout);

    std::thread publishing([&] { PublishUntilStopped(backplane, publisher, stopping); });
    std::optional<std::string> left = service::RunUntilStopped(stop, watch, kFileLook, [] {});
    stopping.store(true);
    publishing.join();
    if (!broker.Stop(kStopPatience)) {
        log.Drain();
        tool::Report("the broker %s:%d never answered; stopping without saying offline", config.host.c_str(),
                     config.port);
        std::_Exit(left ? tool::kExitFailure : 0);
    }
    return left;
}

} // namespace

int main(int argc, char** argv)
{
    tool::SetProgramName("zelmqtt");
    tool::PrepareStandardStreams();
    Options options = ParseOptions(std::span<char*>(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)));
    mqtt::MqttConfig config = LoadConfig(options);
    if (options.checkOnly)
        return CheckOnly(config);

    backplane::Backplane backplane = service::OpenBackplaneOrDie(backplane::BackplanePath());
    service::BackplaneWatch watch(backplane);
    backplane::ServiceClaim claim = service::ClaimOrDie(backplane, backplane::ServiceKind::Mqtt);
    // Before the broker's and the publishing threads start, so that neither
    // takes a stop for itself.
    tool::StopSignals stop = tool::StopSignals::WatchOrDie();
    // Those threads never wait on whoever reads stderr.
    service::QueuedLog log("zelmqtt", STDERR_FILENO);

    std::optional<std::string> left = PublishRack(config, backplane, watch, stop, log);
    log.Drain();
    if (left)
        service::StopForLeftFile(backplane.Path(), *left,
                                 "the commands carried out in it would reach no other program");
    return 0;
}
