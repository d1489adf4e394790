// What a slot bridged to GPIO lines costs, on a gpio-sim chip; run as root
// in the test guest (scripts/gpio-guest build/default/bench/gpio_bridge_bench).
// A read click on the slot beside the same click on a simulated slot
// (target 1.2: reads come from the backplane either way); a Write DO on it,
// confirmed by reading the lines back, beside a bare libgpiod bulk set and
// read-back of as many lines of the same chip (target 3: the bridge holds
// the slot's own lines); and the time from a line's pull written to its
// edge showing in the slot's latch, median and 99th percentile over 1000
// edges, beside poll_ms.

#include "PanelCommands.h"
#include "RatioReporter.h"
#include "StoredPanelFields.h"
#include "TemporaryBackplane.h"
#include "ZelsdkLibrary.h"

#include "zelsdk.h"

#include <benchmark/benchmark.h>
#include <gpiod.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kGpioSlot = 3;
constexpr int kChannels = 16;
constexpr int kPollMs = 100;
// Lines 0-15 are the slot's inputs, 16-31 its outputs, 32-47 the bare
// libgpiod client's.
constexpr unsigned kBareLines = 32;
constexpr int kLineCount = 48;
constexpr const char* kConfigDir = "/sys/kernel/config/gpio-sim/iopanel-bench";

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "gpio_bridge_bench: %s\n", what.c_str());
    std::exit(1);
}

void WriteAttribute(const std::string& path, const std::string& text)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0)
        ::close(fd);
    if (!written)
        Fail("cannot write " + path + " (run it as root in scripts/gpio-guest)");
}

std::string ReadAttribute(const std::string& path)
{
    std::string text;
    std::getline(std::ifstream(path), text);
    return text;
}

// A gpio-sim chip for the run, labelled iopanel-bench.
class BenchChip {
public:
    BenchChip()
    {
        ::mkdir(kConfigDir, 0755);
        ::mkdir((std::string(kConfigDir) + "/bank0").c_str(), 0755);
        WriteAttribute(std::string(kConfigDir) + "/bank0/num_lines", std::to_string(kLineCount));
        WriteAttribute(std::string(kConfigDir) + "/bank0/label", "iopanel-bench");
        WriteAttribute(std::string(kConfigDir) + "/live", "1");
        lines_ = "/sys/devices/platform/" + ReadAttribute(std::string(kConfigDir) + "/dev_name") + "/" +
                 ReadAttribute(std::string(kConfigDir) + "/bank0/chip_name");
    }

    ~BenchChip()
    {
        WriteAttribute(std::string(kConfigDir) + "/live", "0");
        ::rmdir((std::string(kConfigDir) + "/bank0").c_str());
        ::rmdir(kConfigDir);
    }

    BenchChip(const BenchChip&) = delete;
    BenchChip& operator=(const BenchChip&) = delete;

    // The pull file of a line, opened once so that each write is one call.
    int OpenPull(int offset) const
    {
        return ::open((lines_ + "/sim_gpio" + std::to_string(offset) + "/pull").c_str(), O_WRONLY | O_CLOEXEC);
    }

private:
    std::string lines_;
};

// zelbridge with slot 3 on the chip, and a port of the library.
class GpioRack {
public:
    GpioRack()
    {
        std::string rack = std::string(std::getenv("ZELSDK_BACKPLANE")) + ".rack.toml";
        std::ofstream(rack) << "[slot.3]\ntransport = \"gpio\"\nchip = \"iopanel-bench\"\n"
                            << "di_lines = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]\n"
                            << "do_lines = [16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31]\n"
                            << "poll_ms = " << kPollMs << "\n";
        ::chmod(rack.c_str(), 0600);
        bridge_ = ::fork();
        if (bridge_ == 0) {
            int devNull = ::open("/dev/null", O_WRONLY);
            ::dup2(devNull, STDOUT_FILENO);
            ::execl(ZELBRIDGE_PATH, ZELBRIDGE_PATH, "--rack", rack.c_str(), nullptr);
            ::_exit(127);
        }
        port_ = uart_Open(L"");
        std::uint32_t di = 0;
        std::uint32_t dout = 0;
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (zel_ReadDIO(port_, kGpioSlot, kChannels, kChannels, &di, &dout) != 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Fail("the gpio slot did not come up");
    }

    ~GpioRack()
    {
        uart_Close(port_);
        ::kill(bridge_, SIGTERM);
        ::waitpid(bridge_, nullptr, 0);
    }

    GpioRack(const GpioRack&) = delete;
    GpioRack& operator=(const GpioRack&) = delete;

    PortHandle Port() const { return port_; }

private:
    pid_t bridge_ = -1;
    PortHandle port_ = nullptr;
};

BenchChip* chip = nullptr;
GpioRack* rack = nullptr;

void ReadClick(benchmark::State& state, std::u16string_view slot)
{
    ZelsdkLibrary library;
    StoredPanelFields fields(slot);
    for (auto _ : state)
        OnReadDioAndLatch(fields, library);
    if (fields.errors != 0)
        state.SkipWithError("a read failed");
}

void BM_ReadClick_SimulatedSlot(benchmark::State& state)
{
    ReadClick(state, u"1");
}
BENCHMARK(BM_ReadClick_SimulatedSlot);

void BM_ReadClick_GpioSlot(benchmark::State& state)
{
    ReadClick(state, u"3");
}
BENCHMARK(BM_ReadClick_GpioSlot);

void BM_SetAndReadBack_BareLibgpiod(benchmark::State& state)
{
    gpiod_chip* bare = ::gpiod_chip_open_by_label("iopanel-bench");
    gpiod_line_bulk lines;
    ::gpiod_line_bulk_init(&lines);
    for (unsigned offset = kBareLines; bare != nullptr && offset < kBareLines + kChannels; ++offset)
        ::gpiod_line_bulk_add(&lines, ::gpiod_chip_get_line(bare, offset));
    int values[kChannels] = {};
    if (bare == nullptr || ::gpiod_line_request_bulk_output(&lines, "bench", values) != 0) {
        state.SkipWithError("the bare lines cannot be requested");
        return;
    }
    int readBack[kChannels] = {};
    for (auto _ : state) {
        for (int& value : values)
            value ^= 1;
        if (::gpiod_line_set_value_bulk(&lines, values) != 0 || ::gpiod_line_get_value_bulk(&lines, readBack) != 0 ||
            !std::equal(values, values + kChannels, readBack)) {
            state.SkipWithError("a bare write failed");
            break;
        }
    }
    ::gpiod_line_release_bulk(&lines);
    ::gpiod_chip_close(bare);
}
BENCHMARK(BM_SetAndReadBack_BareLibgpiod)->UseRealTime();

void BM_WriteDo_GpioSlot(benchmark::State& state)
{
    std::uint32_t word = 0;
    for (auto _ : state) {
        word ^= 0xffff;
        if (zel_WriteDO(rack->Port(), kGpioSlot, kChannels, word) == 0) {
            state.SkipWithError("a write failed");
            break;
        }
    }
}
BENCHMARK(BM_WriteDo_GpioSlot)->UseRealTime();

// Whether input 1's latch of that kind shows the edge.
bool Latched(int type)
{
    std::uint32_t di = 0;
    std::uint32_t dout = 0;
    return zel_ReadDIOLatch(rack->Port(), kGpioSlot, kChannels, kChannels, type, &di, &dout) != 0 && (di & 1) != 0;
}

// 1000 edges of input 1, rises and falls in turn, each timed from its pull
// written to its latch read back.
void BM_EdgeToLatch(benchmark::State& state)
{
    int pull = chip->OpenPull(0);
    std::vector<double> micros;
    for (auto _ : state) {
        for (int edge = 0; edge < 1000; ++edge) {
            bool rise = edge % 2 == 0;
            if (zel_ClearDIOLatch(rack->Port(), kGpioSlot) == 0 || Latched(rise ? 1 : 0)) {
                state.SkipWithError("the latches cannot be cleared");
                ::close(pull);
                return;
            }
            const char* text = rise ? "pull-up" : "pull-down";
            auto written = Clock::now();
            if (::write(pull, text, std::strlen(text)) < 0) {
                state.SkipWithError("the pull cannot be written");
                break;
            }
            while (!Latched(rise ? 1 : 0)) {
                if (Clock::now() - written > std::chrono::seconds(2)) {
                    state.SkipWithError("an edge did not latch within 2 s");
                    ::close(pull);
                    return;
                }
            }
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - written).count());
        }
    }
    ::close(pull);
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["poll_ms"] = kPollMs;
}
BENCHMARK(BM_EdgeToLatch)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    TemporaryBackplane temporary;
    BenchChip benchChip;
    chip = &benchChip;
    GpioRack gpioRack;
    rack = &gpioRack;
    return RunBenchmarksWithRatios(
        argc, argv,
        {{"BM_ReadClick_GpioSlot", "BM_ReadClick_SimulatedSlot", "time", 1.2},
         {"BM_WriteDo_GpioSlot/real_time", "BM_SetAndReadBack_BareLibgpiod/real_time", "time", 3}});
}
