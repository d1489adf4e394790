// What a bridged slot costs. A read click on a slot that zelbridge keeps in
// step with a Modbus TCP device, beside the same click on a simulated slot
// (target 1.2: reads come from the backplane either way); and a Write DO on
// that slot, confirmed by the device, beside one bare libmodbus function-15
// round trip to the same device (target 1.5). The device is libmodbus's own
// server on loopback, in a process of its own, serving the bridge and the
// bare client alike.

#include "LoopbackPort.h"
#include "Median.h"
#include "OutWords.h"
#include "PanelCommands.h"
#include "RatioReporter.h"
#include "ReadClick.h"
#include "StoredPanelFields.h"
#include "TemporaryBackplane.h"
#include "ZelsdkLibrary.h"

#include "zelsdk.h"

#include <benchmark/benchmark.h>
#include <modbus.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kBridgedSlot = 4;
constexpr int kChannels = 16;

// libmodbus's server on a static mapping, for any number of clients at once,
// each request answered as it comes.
[[noreturn]] void RunDevice(int port)
{
    modbus_t* context = modbus_new_tcp("127.0.0.1", port);
    modbus_mapping_t* mapping = modbus_mapping_new(64, 64, 0, 0);
    int listener = context != nullptr && mapping != nullptr ? modbus_tcp_listen(context, 4) : -1;
    if (listener < 0)
        ::_exit(1);
    std::vector<pollfd> sockets{{listener, POLLIN, 0}};
    std::uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        if (::poll(sockets.data(), sockets.size(), -1) < 0)
            ::_exit(1);
        if ((sockets[0].revents & POLLIN) != 0) {
            int client = ::accept(listener, nullptr, nullptr);
            if (client >= 0)
                sockets.push_back({client, POLLIN, 0});
        }
        for (std::size_t at = 1; at < sockets.size(); ++at) {
            if (sockets[at].revents == 0)
                continue;
            modbus_set_socket(context, sockets[at].fd);
            int length = modbus_receive(context, request);
            if (length > 0) {
                modbus_reply(context, request, length, mapping);
            } else if (length < 0) {
                ::close(sockets[at].fd);
                sockets.erase(sockets.begin() + static_cast<std::ptrdiff_t>(at--));
            }
        }
    }
}

pid_t Spawn(const std::function<void()>& child)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        child();
        ::_exit(127);
    }
    return pid;
}

// The device, zelbridge with slot 4 on it, and a port of the library, for
// the whole run.
class BridgedRack {
public:
    BridgedRack() : port_(FreeLoopbackPort())
    {
        device_ = Spawn([this] { RunDevice(port_); });
        std::string rack = std::string(std::getenv("ZELSDK_BACKPLANE")) + ".rack.toml";
        std::ofstream(rack) << "[slot.4]\ntransport = \"tcp\"\nhost = \"127.0.0.1\"\nport = " << port_
                            << "\nunit = 1\ndi_channels = 16\ndo_channels = 16\n";
        ::chmod(rack.c_str(), 0600);
        bridge_ = Spawn([&] { ::execl(ZELBRIDGE_PATH, ZELBRIDGE_PATH, "--rack", rack.c_str(), nullptr); });
        port_handle_ = uart_Open(L"");
        std::uint32_t di = 0;
        std::uint32_t dout = 0;
        for (int attempt = 0; attempt < 500; ++attempt) {
            if (zel_ReadDIO(port_handle_, kBridgedSlot, kChannels, kChannels, &di, &dout) != 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::fprintf(stderr, "the bridged slot did not come up\n");
        std::exit(1);
    }

    ~BridgedRack()
    {
        uart_Close(port_handle_);
        for (pid_t pid : {bridge_, device_}) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }

    BridgedRack(const BridgedRack&) = delete;
    BridgedRack& operator=(const BridgedRack&) = delete;

    int DevicePort() const { return port_; }
    PortHandle Port() const { return port_handle_; }

private:
    int port_;
    pid_t device_ = -1;
    pid_t bridge_ = -1;
    PortHandle port_handle_ = nullptr;
};

BridgedRack* rack = nullptr;

void ReadClick(benchmark::State& state, std::u16string_view slot)
{
    ZelsdkLibrary library;
    ReadClick(state, library, slot);
}

void BM_ReadClick_SimulatedSlot(benchmark::State& state)
{
    ReadClick(state, u"1");
}
BENCHMARK(BM_ReadClick_SimulatedSlot);

void BM_ReadClick_BridgedSlot(benchmark::State& state)
{
    ReadClick(state, u"4");
}
BENCHMARK(BM_ReadClick_BridgedSlot);

// One zel_ReadDIO, on a simulated slot and on the bridged one, through the
// same port: the bridged slot's call also checks the slot's served-until
// stamp against the one it takes for its record.
void ReadDio(benchmark::State& state, int slot)
{
    std::uint32_t& di = outWords.di;
    std::uint32_t& dout = outWords.dout;
    for (auto _ : state) {
        if (zel_ReadDIO(rack->Port(), slot, kChannels, kChannels, &di, &dout) == 0) {
            state.SkipWithError("a read failed");
            break;
        }
        benchmark::DoNotOptimize(di);
        benchmark::DoNotOptimize(dout);
    }
}

void BM_ReadDIO_SimulatedSlot(benchmark::State& state)
{
    ReadDio(state, 1);
}
BENCHMARK(BM_ReadDIO_SimulatedSlot);

void BM_ReadDIO_BridgedSlot(benchmark::State& state)
{
    ReadDio(state, kBridgedSlot);
}
BENCHMARK(BM_ReadDIO_BridgedSlot);

// The same two, round by round: each round times a batch of reads of the
// simulated slot and then of the bridged one, and the figure is the median
// of the rounds' ratios, which the load of the moment sways less than two
// benchmarks run a second apart.
double ReadBatchNs(int slot, bool& failed)
{
    constexpr int kReadsPerBatch = 20000;
    std::uint32_t& di = outWords.di;
    std::uint32_t& dout = outWords.dout;
    auto start = std::chrono::steady_clock::now();
    for (int read = 0; read < kReadsPerBatch; ++read) {
        failed |= zel_ReadDIO(rack->Port(), slot, kChannels, kChannels, &di, &dout) == 0;
        benchmark::DoNotOptimize(di);
        benchmark::DoNotOptimize(dout);
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kReadsPerBatch;
}

void BM_ReadDIO_BridgedAgainstSimulated(benchmark::State& state)
{
    std::vector<double> ratios;
    bool failed = false;
    for (auto _ : state) {
        double simulatedNs = ReadBatchNs(1, failed);
        double bridgedNs = ReadBatchNs(kBridgedSlot, failed);
        ratios.push_back(bridgedNs / simulatedNs);
    }
    if (failed) {
        state.SkipWithError("a read failed");
        return;
    }
    state.counters["median_ratio"] = Median(ratios);
}
BENCHMARK(BM_ReadDIO_BridgedAgainstSimulated)->Iterations(200);

void BM_WriteCoils_BareLibmodbus(benchmark::State& state)
{
    modbus_t* client = modbus_new_tcp("127.0.0.1", rack->DevicePort());
    modbus_set_slave(client, 1);
    if (modbus_connect(client) != 0) {
        state.SkipWithError(modbus_strerror(errno));
        return;
    }
    std::uint8_t bits[kChannels] = {};
    for (auto _ : state) {
        bits[0] ^= 1;
        if (modbus_write_bits(client, 0, kChannels, bits) < 0) {
            state.SkipWithError(modbus_strerror(errno));
            break;
        }
    }
    modbus_close(client);
    modbus_free(client);
}
BENCHMARK(BM_WriteCoils_BareLibmodbus)->UseRealTime();

void BM_WriteDo_BridgedSlot(benchmark::State& state)
{
    std::uint32_t word = 0;
    for (auto _ : state) {
        word ^= 0xff;
        if (zel_WriteDO(rack->Port(), kBridgedSlot, kChannels, word) == 0) {
            state.SkipWithError("a write failed");
            break;
        }
    }
}
BENCHMARK(BM_WriteDo_BridgedSlot)->UseRealTime();

// Two processes waking each other in turn on a shared futex word: one
// round trip is the wake-up pair a confirmed write cannot do without (the
// writer wakes the bridge, the bridge wakes the writer once the device has
// answered).
class WakeUpPair {
public:
    WakeUpPair()
    {
        void* shared = ::mmap(nullptr, sizeof(std::atomic<std::uint32_t>), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) {
            std::perror("mmap");
            std::exit(1);
        }
        turn_ = new (shared) std::atomic<std::uint32_t>(0);
        partner_ = Spawn([this] {
            for (std::uint32_t seen = 0;; seen += 2) {
                WaitWhile(seen);
                Pass(seen + 2);
            }
        });
    }

    ~WakeUpPair()
    {
        ::kill(partner_, SIGKILL);
        ::waitpid(partner_, nullptr, 0);
    }

    WakeUpPair(const WakeUpPair&) = delete;
    WakeUpPair& operator=(const WakeUpPair&) = delete;

    // Wakes the partner and waits until it has woken this process back.
    void RoundTrip()
    {
        Pass(next_ + 1);
        WaitWhile(next_ + 1);
        next_ += 2;
    }

private:
    void Pass(std::uint32_t value)
    {
        turn_->store(value);
        ::syscall(SYS_futex, turn_, FUTEX_WAKE, 1, nullptr, nullptr, 0);
    }

    void WaitWhile(std::uint32_t value)
    {
        while (turn_->load() == value)
            ::syscall(SYS_futex, turn_, FUTEX_WAIT, value, nullptr, nullptr, 0);
    }

    std::atomic<std::uint32_t>* turn_ = nullptr;
    std::uint32_t next_ = 0;
    pid_t partner_ = -1;
};

// A confirmed Write DO on the bridged slot against a bare function-15 round
// trip to the same device plus one wake-up pair, measured pair by pair: each
// round times the three one after another, so that the load of the moment
// weighs on all of them, and the figure is the median of the rounds' ratios.
void BM_WriteDo_AgainstBareRoundTripAndWakeUps(benchmark::State& state)
{
    modbus_t* client = modbus_new_tcp("127.0.0.1", rack->DevicePort());
    modbus_set_slave(client, 1);
    if (modbus_connect(client) != 0) {
        state.SkipWithError(modbus_strerror(errno));
        return;
    }
    WakeUpPair wakeUps;
    std::uint8_t bits[kChannels] = {};
    std::uint32_t word = 0;
    std::vector<double> ratios;
    std::vector<double> bare;
    std::vector<double> wakes;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        bits[0] ^= 1;
        word ^= 0xff;
        Clock::time_point start = Clock::now();
        bool bareDone = modbus_write_bits(client, 0, kChannels, bits) >= 0;
        Clock::time_point bareEnd = Clock::now();
        wakeUps.RoundTrip();
        Clock::time_point wakeEnd = Clock::now();
        bool written = zel_WriteDO(rack->Port(), kBridgedSlot, kChannels, word) != 0;
        Clock::time_point writeEnd = Clock::now();
        if (!bareDone || !written) {
            state.SkipWithError("a write failed");
            break;
        }
        std::chrono::duration<double, std::micro> bareUs = bareEnd - start;
        std::chrono::duration<double, std::micro> wakeUs = wakeEnd - bareEnd;
        std::chrono::duration<double, std::micro> writeUs = writeEnd - wakeEnd;
        ratios.push_back(writeUs / (bareUs + wakeUs));
        bare.push_back(bareUs.count());
        wakes.push_back(wakeUs.count());
    }
    modbus_close(client);
    modbus_free(client);
    if (ratios.empty())
        return;
    state.counters["median_ratio"] = Median(ratios);
    state.counters["bare_us"] = Median(bare);
    state.counters["wake_pair_us"] = Median(wakes);
}
BENCHMARK(BM_WriteDo_AgainstBareRoundTripAndWakeUps)->Iterations(400)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    TemporaryBackplane temporary;
    BridgedRack bridged;
    rack = &bridged;
    return RunBenchmarksWithRatios(
        argc, argv,
        {{"BM_ReadClick_BridgedSlot", "BM_ReadClick_SimulatedSlot", "time", 1.2},
         {"BM_ReadDIO_BridgedSlot", "BM_ReadDIO_SimulatedSlot", "time", 1.1},
         {"BM_ReadDIO_BridgedAgainstSimulated/iterations:200", "", "median_ratio", 1.1},
         {"BM_WriteDo_BridgedSlot/real_time", "BM_WriteCoils_BareLibmodbus/real_time", "time", 1.5},
         {"BM_WriteDo_AgainstBareRoundTripAndWakeUps/iterations:400/real_time", "", "median_ratio", 1.0}});
}
