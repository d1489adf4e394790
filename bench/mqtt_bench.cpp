// How fast a change of the rack reaches an MQTT subscriber through zelmqtt,
// beside a bare publish of the same payload to the same broker in the same
// run: Debian's mosquitto on a free loopback port, and a libmosquitto
// subscriber in this process that stamps each message as it holds it.
//
//   - zelsim set-di as a process, against mosquitto_pub as a process: what a
//     user at a shell sees, start-up of either program included;
//   - a change made in this process through the backplane's face, against
//     its floor: the same change on a backplane of its own, on whose notice
//     of changes a bare libmosquitto client sleeps in a process of its own,
//     as zelmqtt does, and publishes the same message when woken (same QoS,
//     same broker), from the woken thread itself; beside both, a publish by
//     this process's own client;
//   - the same two with 50 racks (50 backplanes, 50 zelmqtt) on the broker,
//     and the processor time one idle zelmqtt takes over 10 s.
//
// Each figure is the median and the 99th percentile of its rounds; zelmqtt
// stays within 1.3 times the floor's median and 2 times its 99th
// percentile, printed as the other benchmarks print their targets. The
// broker sends without waiting for acknowledgements (set_tcp_nodelay), as
// a broker for live values should: otherwise a message that follows another
// within some 40 ms waits for the subscriber's delayed acknowledgement.

#include "LoopbackPort.h"
#include "RatioReporter.h"

#include "Backplane.h"
#include "ChangeNotice.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 200;
constexpr int kRacks = 50;

// A program started with extra variables in its environment, its output
// dropped (zelmqtt's lines would bury the figures).
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment = {})
{
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> variables(extraEnvironment);
    for (char** variable = environ; *variable != nullptr; ++variable)
        variables.push_back(*variable);
    std::vector<char*> env;
    for (std::string& variable : variables)
        env.push_back(variable.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int started = posix_spawn(&pid, args[0], &quiet, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&quiet);
    if (started != 0) {
        std::fprintf(stderr, "mqtt_bench: cannot start %s\n", args[0]);
        std::exit(1);
    }
    return pid;
}

void Reap(pid_t pid)
{
    ::waitpid(pid, nullptr, 0);
}

void Stop(pid_t pid)
{
    ::kill(pid, SIGTERM);
    Reap(pid);
}

// The subscriber: every message on its topics, each stamped on arrival.
class StampingSubscriber {
public:
    StampingSubscriber(int port, const std::vector<std::string>& topics) : topics_(topics)
    {
        client_ = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(client_, OnConnect);
        mosquitto_subscribe_callback_set(client_, OnSubscribe);
        mosquitto_message_callback_set(client_, OnMessage);
        mosquitto_connect(client_, "127.0.0.1", port, 30);
        mosquitto_loop_start(client_);
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return subscribed_ == topics_.size(); });
    }
    ~StampingSubscriber()
    {
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, false);
        mosquitto_destroy(client_);
    }

    void Publish(const std::string& topic, const std::string& payload)
    {
        mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 0, false);
    }

    // When the first message not yet waited past whose topic and payload
    // hold the text came; nullopt after 10 s.
    std::optional<Clock::time_point> WaitFor(const std::string& text)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        std::optional<Clock::time_point> at;
        arrived_.wait_for(lock, std::chrono::seconds(10), [&] {
            for (; !at && seen_ < messages_.size(); ++seen_) {
                if (messages_[seen_].text.find(text) != std::string::npos)
                    at = messages_[seen_].at;
            }
            return at.has_value();
        });
        return at;
    }

    std::size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_.size();
    }

private:
    struct Stamped {
        std::string text; // topic, space, payload
        Clock::time_point at;
    };

    static void OnConnect(mosquitto* client, void* self, int)
    {
        for (const std::string& topic : static_cast<StampingSubscriber*>(self)->topics_)
            mosquitto_subscribe(client, nullptr, topic.c_str(), 0);
    }
    static void OnSubscribe(mosquitto*, void* self, int, int, const int*)
    {
        auto& subscriber = *static_cast<StampingSubscriber*>(self);
        std::lock_guard<std::mutex> lock(subscriber.mutex_);
        ++subscriber.subscribed_;
        subscriber.arrived_.notify_all();
    }
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message)
    {
        Clock::time_point now = Clock::now();
        auto& subscriber = *static_cast<StampingSubscriber*>(self);
        std::string text = std::string(message->topic) + " " +
                           std::string(static_cast<const char*>(message->payload),
                                       static_cast<std::size_t>(std::max(message->payloadlen, 0)));
        std::lock_guard<std::mutex> lock(subscriber.mutex_);
        subscriber.messages_.push_back(Stamped{std::move(text), now});
        subscriber.arrived_.notify_all();
    }

    std::vector<std::string> topics_;
    mosquitto* client_ = nullptr;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::size_t subscribed_ = 0;
    std::vector<Stamped> messages_;
    std::size_t seen_ = 0; // messages before it were looked at by a wait
};

struct Spread {
    double medianMs;
    double p99Ms;
};

Spread SpreadOf(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return Spread{samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

double MsSince(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// One rack: its backplane and its zelmqtt.
struct Rack {
    std::string backplane;
    std::string prefix;
    pid_t zelmqtt = -1;
};

Rack StartRack(const std::filesystem::path& folder, int number, int port)
{
    Rack rack;
    std::filesystem::path home = folder / ("rack" + std::to_string(number));
    std::filesystem::create_directories(home);
    std::filesystem::permissions(home, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    rack.backplane = (home / "backplane").string();
    rack.prefix = "bench/rack" + std::to_string(number);
    std::string config = (home / "mqtt.toml").string();
    std::ofstream(config) << "port = " << port << "\nprefix = \"" << rack.prefix << "\"\nclient_id = \"bench-" << number
                          << "\"\nqos = 0\n";
    ::chmod(config.c_str(), 0600);
    rack.zelmqtt = Spawn({ZELMQTT_PATH, "--config", config}, {"ZELSDK_BACKPLANE=" + rack.backplane});
    return rack;
}

// The start of the slot 1 state message with the inputs at word.
std::string StateText(const std::string& prefix, std::uint32_t word)
{
    char text[32];
    std::snprintf(text, sizeof text, "\"di\":\"0x%x\"", word);
    return prefix + "/slot/1/state {\"slot\":1,\"di_channels\":16,\"do_channels\":16," + text;
}

std::string StateText(const Rack& rack, std::uint32_t word)
{
    return StateText(rack.prefix, word);
}

// Slot 1's state message as zelmqtt sends it, byte for byte but for the
// time, of the same length.
std::string StateMessage(const backplane::SlotSnapshot& slot)
{
    char text[320];
    int length =
        std::snprintf(text, sizeof text,
                      "{\"slot\":1,\"di_channels\":%d,\"do_channels\":%d,\"di\":\"0x%x\",\"do\":\"0x%x\","
                      "\"di_high\":\"0x%x\",\"di_low\":\"0x%x\",\"do_high\":\"0x%x\",\"do_low\":\"0x%x\","
                      "\"bridged\":false,\"link\":\"up\",\"time\":\"2000-01-01T00:00:00.000Z\"}",
                      slot.config.diChannels, slot.config.doChannels, slot.levels.diWord, slot.levels.doWord,
                      slot.highLatches.diWord, slot.lowLatches.diWord, slot.highLatches.doWord, slot.lowLatches.doWord);
    return std::string(text, static_cast<std::size_t>(length));
}

// The floor's client, in a process forked before this one starts threads:
// it sleeps on the notice of changes of its backplane as zelmqtt does and,
// woken by a change of slot 1, publishes its state message as zelmqtt would
// (MQTT 5, retained, QoS 0), then sleeps again. It runs no thread of libmosquitto's,
// so its publish is written to the socket at once, by the woken thread.
// Each wake-up and the return of each publish are stamped in a page shared
// with this process, to tell where the time goes.
struct FloorStamps {
    std::atomic<std::int64_t> wokenNs{0};
    std::atomic<std::int64_t> publishedNs{0};
};

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

[[noreturn]] void RunFloorClient(const std::string& backplanePath, const std::string& prefix, int port,
                                 FloorStamps& stamps)
{
    backplane::FileError error;
    std::optional<backplane::Backplane> rack = backplane::Backplane::Open(backplanePath, error);
    mosquitto_lib_init();
    bool connected = false;
    mosquitto* client = mosquitto_new("bench-floor", true, &connected);
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_int_option(client, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(client,
                                   [](mosquitto*, void* flag, int code) { *static_cast<bool*>(flag) = code == 0; });
    if (!rack || mosquitto_connect(client, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS)
        std::_Exit(1);
    while (!connected) {
        if (mosquitto_loop(client, 100, 1) != MOSQ_ERR_SUCCESS)
            std::_Exit(1);
    }
    const std::string topic = prefix + "/slot/1/state";
    std::optional<backplane::SlotSnapshot> published;
    for (;;) {
        backplane::ChangeWait wait(rack->Changes());
        backplane::SlotSnapshot slot = rack->Simulator().Snapshot(1);
        if (!published || slot.levels.diWord != published->levels.diWord) {
            stamps.wokenNs.store(NowNs());
            std::string payload = StateMessage(slot);
            mosquitto_publish_v5(client, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 0,
                                 true, nullptr);
            stamps.publishedNs.store(NowNs());
            published = slot;
        }
        // What came in, and the keep-alive; never waits.
        if (mosquitto_loop(client, 0, 1) != MOSQ_ERR_SUCCESS)
            std::_Exit(1);
        wait.Sleep(std::chrono::milliseconds(100));
    }
}

struct FloorClient {
    std::string backplane;
    std::string prefix;
    pid_t pid = -1;
    FloorStamps* stamps = nullptr;
};

FloorClient StartFloorClient(const std::filesystem::path& folder, int port)
{
    FloorClient floor;
    std::filesystem::path home = folder / "floor";
    std::filesystem::create_directories(home);
    std::filesystem::permissions(home, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    floor.backplane = (home / "backplane").string();
    floor.prefix = "bench/floor";
    void* shared = ::mmap(nullptr, sizeof(FloorStamps), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        std::perror("mmap");
        std::exit(1);
    }
    floor.stamps = new (shared) FloorStamps;
    std::fflush(nullptr);
    floor.pid = ::fork();
    if (floor.pid == 0)
        RunFloorClient(floor.backplane, floor.prefix, port, *floor.stamps);
    return floor;
}

struct Figures {
    Spread measured;
    Spread bare;
};

// zelsim set-di as a process beside mosquitto_pub as a process, in turn.
Figures ProcessRounds(StampingSubscriber& subscriber, const std::vector<Rack>& racks, int port)
{
    std::vector<double> measured;
    std::vector<double> bare;
    for (int round = 0; round < kRounds; ++round) {
        const Rack& rack = racks[static_cast<std::size_t>(round) % racks.size()];
        std::uint32_t word = static_cast<std::uint32_t>(round + 1);
        Clock::time_point start = Clock::now();
        pid_t zelsim =
            Spawn({ZELSIM_PATH, "set-di", "1", std::to_string(word)}, {"ZELSDK_BACKPLANE=" + rack.backplane});
        std::optional<Clock::time_point> held = subscriber.WaitFor(StateText(rack, word));
        Reap(zelsim);
        if (held)
            measured.push_back(MsSince(start, *held));

        std::string payload = "bare " + std::to_string(round);
        start = Clock::now();
        pid_t pub = Spawn({"/usr/bin/mosquitto_pub", "-p", std::to_string(port), "-h", "127.0.0.1", "-t", "bench/bare",
                           "-m", payload});
        held = subscriber.WaitFor("bench/bare " + payload);
        Reap(pub);
        if (held)
            bare.push_back(MsSince(start, *held));
    }
    return Figures{SpreadOf(measured), SpreadOf(bare)};
}

// A change made here through the backplane's face beside a publish by the
// subscriber's own client, in turn; and with a floor client, the same
// change on the floor's backplane too, in the same round.
struct InProcessFigures {
    Figures figures;
    std::optional<Spread> floor;
    std::optional<Spread> floorWakeUp;      // from the change to the floor's client awake
    std::optional<Spread> floorPublishCall; // its publish call, the message built and written
};

InProcessFigures InProcessRounds(StampingSubscriber& subscriber, const std::vector<Rack>& racks,
                                 const FloorClient* floorClient = nullptr)
{
    std::vector<std::optional<backplane::Backplane>> backplanes;
    for (const Rack& rack : racks) {
        backplane::FileError error;
        backplanes.push_back(backplane::Backplane::Open(rack.backplane, error));
    }
    std::optional<backplane::Backplane> floorBackplane;
    if (floorClient != nullptr) {
        backplane::FileError error;
        floorBackplane = backplane::Backplane::Open(floorClient->backplane, error);
    }
    std::vector<double> measured;
    std::vector<double> bare;
    std::vector<double> floor;
    std::vector<double> wakeUps;
    std::vector<double> publishCalls;
    for (int round = 0; round < kRounds; ++round) {
        std::size_t at = static_cast<std::size_t>(round) % racks.size();
        // Words no process round left behind, so that each is a change.
        std::uint32_t word = 0x8000 | static_cast<std::uint32_t>(round + 1);
        Clock::time_point start = Clock::now();
        backplanes[at]->Simulator().SetInputs(1, word);
        if (std::optional<Clock::time_point> held = subscriber.WaitFor(StateText(racks[at], word)))
            measured.push_back(MsSince(start, *held));
        // Apart, so that one message does not ride on the one before.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));

        if (floorBackplane) {
            start = Clock::now();
            floorBackplane->Simulator().SetInputs(1, word);
            if (std::optional<Clock::time_point> held = subscriber.WaitFor(StateText(floorClient->prefix, word))) {
                floor.push_back(MsSince(start, *held));
                std::int64_t woken = floorClient->stamps->wokenNs.load();
                std::int64_t published = floorClient->stamps->publishedNs.load();
                std::int64_t changed =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
                wakeUps.push_back(static_cast<double>(woken - changed) / 1e6);
                publishCalls.push_back(static_cast<double>(published - woken) / 1e6);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }

        std::string payload = "in-process " + std::to_string(round);
        start = Clock::now();
        subscriber.Publish("bench/bare", payload);
        if (std::optional<Clock::time_point> held = subscriber.WaitFor("bench/bare " + payload))
            bare.push_back(MsSince(start, *held));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    InProcessFigures figures{Figures{SpreadOf(measured), SpreadOf(bare)}, std::nullopt, std::nullopt, std::nullopt};
    if (!floor.empty()) {
        figures.floor = SpreadOf(floor);
        figures.floorWakeUp = SpreadOf(wakeUps);
        figures.floorPublishCall = SpreadOf(publishCalls);
    }
    return figures;
}

// User and system time the process takes over the next interval, in
// clock ticks.
long long TicksOver(pid_t pid, std::chrono::seconds interval)
{
    auto ticks = [pid] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // utime and stime are fields 14 and 15; the name, field 2, may hold spaces.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::vector<std::string> after;
        for (std::string field; after.size() < 13 && fields >> field;)
            after.push_back(field);
        return after.size() == 13 ? std::stoll(after[11]) + std::stoll(after[12]) : 0;
    };
    long long before = ticks();
    std::this_thread::sleep_for(interval);
    return ticks() - before;
}

void PrintSpread(const char* what, const Spread& spread)
{
    std::printf("%-44s median %7.3f ms  p99 %7.3f ms\n", what, spread.medianMs, spread.p99Ms);
}

void Print(const char* what, const Figures& figures)
{
    PrintSpread(what, figures.measured);
    PrintSpread("  bare publish, same broker", figures.bare);
    std::printf("%-44s median %7.2f      p99 %7.2f\n", "  ratio", figures.measured.medianMs / figures.bare.medianMs,
                figures.measured.p99Ms / figures.bare.p99Ms);
}

// zelmqtt against its floor, with where the floor's time goes.
void PrintAgainstFloor(const InProcessFigures& figures)
{
    Print("one rack: a change in this process", figures.figures);
    PrintSpread("  floor: a bare client woken by the notice", *figures.floor);
    PrintSpread("    of it, the change to the client awake", *figures.floorWakeUp);
    PrintSpread("    of it, the client's publish call", *figures.floorPublishCall);
    PrintRatioHead();
    const std::string measured = "in-process change to the subscriber";
    const std::string floor = "bare client woken by the notice";
    PrintRatioRow(measured, floor, "median", figures.figures.measured.medianMs / figures.floor->medianMs, 1.3);
    PrintRatioRow(measured, floor, "p99", figures.figures.measured.p99Ms / figures.floor->p99Ms, 2.0);
}

bool AllOnline(StampingSubscriber& subscriber, std::size_t racks)
{
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (subscriber.Count() < racks && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return subscriber.Count() >= racks;
}

} // namespace

int main()
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "iopanel-mqtt-bench-XXXXXX";
    std::string name = folder.string();
    if (::mkdtemp(name.data()) == nullptr)
        return 1;
    folder = name;
    int port = FreeLoopbackPort();
    std::ofstream(folder / "broker.conf") << "listener " << port << " 127.0.0.1\nallow_anonymous true\nlog_dest none\n"
                                          << "max_queued_messages 100000\nset_tcp_nodelay true\n";
    pid_t broker = Spawn({"/usr/sbin/mosquitto", "-c", (folder / "broker.conf").string()});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Forked before this process starts threads of its own.
    FloorClient floorClient = StartFloorClient(folder, port);
    mosquitto_lib_init();

    std::vector<Rack> racks{StartRack(folder, 1, port)};
    {
        StampingSubscriber online(port, {"bench/+/status"});
        AllOnline(online, 1);
    }
    {
        StampingSubscriber subscriber(port, {"bench/rack1/slot/1/state", "bench/floor/slot/1/state", "bench/bare"});
        Print("one rack: zelsim set-di to the subscriber", ProcessRounds(subscriber, racks, port));
        PrintAgainstFloor(InProcessRounds(subscriber, racks, &floorClient));
    }

    for (int number = 2; number <= kRacks; ++number)
        racks.push_back(StartRack(folder, number, port));
    {
        StampingSubscriber online(port, {"bench/+/status"});
        if (!AllOnline(online, racks.size()))
            std::fprintf(stderr, "mqtt_bench: not every zelmqtt came online\n");
    }
    {
        StampingSubscriber subscriber(port, {"bench/+/slot/1/state", "bench/bare"});
        Print("50 racks: zelsim set-di to the subscriber", ProcessRounds(subscriber, racks, port));
        Print("50 racks: a change in this process", InProcessRounds(subscriber, racks).figures);
    }
    constexpr std::chrono::seconds kIdle(10);
    long long ticks = TicksOver(racks[0].zelmqtt, kIdle);
    std::printf("%-44s %.4f of one processor (%lld ticks of %ld a second)\n", "one idle zelmqtt of 50, over 10 s",
                static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / kIdle.count(), ticks,
                ::sysconf(_SC_CLK_TCK));

    for (const Rack& rack : racks)
        Stop(rack.zelmqtt);
    Stop(floorClient.pid);
    Stop(broker);
    mosquitto_lib_cleanup();
    std::filesystem::remove_all(folder);
    return 0;
}
