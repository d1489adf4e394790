// What a slot bridged to GPIO lines costs, on a gpio-sim chip; run as root
// in the test guest (scripts/gpio-guest build/default/bench/gpio_bridge_bench).
// A read click on the slot beside the same click on a simulated slot
// (target 1.2: reads come from the backplane either way); a Write DO on it,
// confirmed by reading the lines back, beside a bare libgpiod bulk set and
// read-back of as many lines of the same chip (target 3: the bridge holds
// the slot's own lines), and beside the floor of a write handed to another
// process: the same set and read-back done by a second process between two
// futex wake-ups across processes, the bell and the verdict, as the
// backplane hands a write to the bridge (target 1.5: the backplane's own
// work on top of that floor); the wake-up pair alone, to show what the
// floor is made of; and the time from a line's pull written to its edge
// showing in the slot's latch, median and 99th percentile over 1000 edges,
// beside poll_ms.

#include "PanelCommands.h"
#include "RatioReporter.h"
#include "ReadClick.h"
#include "StoredPanelFields.h"
#include "TemporaryBackplane.h"
#include "ZelsdkLibrary.h"

#include "Futex.h"
#include "zelsdk.h"

#include <benchmark/benchmark.h>
#include <gpiod.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <optional>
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
    ReadClick(state, library, slot);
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

// The bare client's lines, requested as outputs by the process that makes
// this.
class BareLines {
public:
    BareLines() : chip_(::gpiod_chip_open_by_label("iopanel-bench"))
    {
        ::gpiod_line_bulk_init(&lines_);
        for (unsigned offset = kBareLines; chip_ != nullptr && offset < kBareLines + kChannels; ++offset)
            ::gpiod_line_bulk_add(&lines_, ::gpiod_chip_get_line(chip_, offset));
        requested_ = chip_ != nullptr && ::gpiod_line_request_bulk_output(&lines_, "bench", values_) == 0;
    }

    ~BareLines()
    {
        if (requested_)
            ::gpiod_line_release_bulk(&lines_);
        if (chip_ != nullptr)
            ::gpiod_chip_close(chip_);
    }

    BareLines(const BareLines&) = delete;
    BareLines& operator=(const BareLines&) = delete;

    bool Requested() const { return requested_; }

    // Sets every line to its other level in one request and reads them
    // back: false when a call failed or they read back otherwise.
    bool ToggleAndReadBack()
    {
        for (int& value : values_)
            value ^= 1;
        int readBack[kChannels] = {};
        return ::gpiod_line_set_value_bulk(&lines_, values_) == 0 &&
               ::gpiod_line_get_value_bulk(&lines_, readBack) == 0 &&
               std::equal(values_, values_ + kChannels, readBack);
    }

private:
    gpiod_chip* chip_;
    gpiod_line_bulk lines_{};
    int values_[kChannels] = {};
    bool requested_ = false;
};

void BM_SetAndReadBack_BareLibgpiod(benchmark::State& state)
{
    BareLines lines;
    if (!lines.Requested()) {
        state.SkipWithError("the bare lines cannot be requested");
        return;
    }
    for (auto _ : state) {
        if (!lines.ToggleAndReadBack()) {
            state.SkipWithError("a bare write failed");
            break;
        }
    }
}
BENCHMARK(BM_SetAndReadBack_BareLibgpiod)->UseRealTime();

// The words a write's hand-over wakes on, in a shared anonymous mapping as
// the backplane's are in a shared mapping of its file: the bridge's bell,
// which the writer rings, and the verdicts, which the answering process
// counts up as the bridge changes the slot's mailbox.
struct HandOverWords {
    std::uint32_t bell = 0;
    std::uint32_t verdicts = 0;
    std::uint32_t stop = 0;
    std::uint32_t failed = 0;
};

std::atomic_ref<std::uint32_t> Atomic(std::uint32_t& word)
{
    return std::atomic_ref<std::uint32_t>(word);
}

// Waits, with the backplane's own futex call, until the word no longer
// holds seen or the limit has passed; what it holds then. The clock, slow
// in the guest, is read only for a wait.
std::uint32_t WaitForChange(std::uint32_t& word, std::uint32_t seen, std::chrono::nanoseconds limit)
{
    std::uint32_t now = Atomic(word).load();
    if (now != seen)
        return now;
    Clock::time_point at = Clock::now();
    Clock::time_point deadline = at + limit;
    while (at < deadline) {
        backplane::FutexWait(word, seen, deadline - at);
        now = Atomic(word).load();
        if (now != seen)
            break;
        at = Clock::now();
    }
    return now;
}

// What the answering process does between the bell and the verdict.
enum class Answer {
    AtOnce,
    AfterSetAndReadBack, // of the bare lines, as the bridge sets and reads back the slot's
};

// The answering side, as zelbridge's writer thread answers a handed write:
// woken by the bell, it answers each ring by counting the verdicts up and
// waking the writer. Returns the process's exit status.
int AnswerRings(HandOverWords& words, Answer answer)
{
    std::optional<BareLines> lines;
    if (answer == Answer::AfterSetAndReadBack && !lines.emplace().Requested())
        return 1;
    std::uint32_t rung = 0;
    for (;;) {
        std::uint32_t now = WaitForChange(words.bell, rung, std::chrono::seconds(10));
        if (Atomic(words.stop).load() != 0)
            return 0;
        // So long without a ring: the benchmark is gone or stuck.
        if (now == rung)
            return 1;
        rung = now;
        if (lines && !lines->ToggleAndReadBack())
            Atomic(words.failed).store(1);
        Atomic(words.verdicts).fetch_add(1);
        backplane::FutexWakeAll(words.verdicts);
    }
}

// A forked process that answers the rings; it is ready once it has
// answered the first.
class AnsweringProcess {
public:
    explicit AnsweringProcess(Answer answer)
    {
        void* mapped =
            ::mmap(nullptr, sizeof(HandOverWords), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return;
        words_ = new (mapped) HandOverWords;
        pid_ = ::fork();
        // The child leaves with _exit: the benchmark's chip, rack and
        // backplane are the parent's to take down.
        if (pid_ == 0)
            ::_exit(AnswerRings(*words_, answer));
        ready_ = pid_ > 0 && RoundTrip();
    }

    ~AnsweringProcess()
    {
        if (pid_ > 0) {
            Atomic(words_->stop).store(1);
            Ring();
            ::waitpid(pid_, nullptr, 0);
        }
        if (words_ != nullptr)
            ::munmap(words_, sizeof(HandOverWords));
    }

    AnsweringProcess(const AnsweringProcess&) = delete;
    AnsweringProcess& operator=(const AnsweringProcess&) = delete;

    bool Ready() const { return ready_; }

    // Rings the bell and waits for the verdict: false when none came
    // within 2 s or the answer failed.
    bool RoundTrip()
    {
        std::uint32_t before = Atomic(words_->verdicts).load();
        Ring();
        return WaitForChange(words_->verdicts, before, std::chrono::seconds(2)) != before &&
               Atomic(words_->failed).load() == 0;
    }

private:
    void Ring()
    {
        Atomic(words_->bell).fetch_add(1);
        backplane::FutexWakeAll(words_->bell);
    }

    HandOverWords* words_ = nullptr;
    pid_t pid_ = -1;
    bool ready_ = false;
};

void RoundTrips(benchmark::State& state, Answer answer)
{
    AnsweringProcess answering(answer);
    if (!answering.Ready()) {
        state.SkipWithError("the answering process did not answer");
        return;
    }
    for (auto _ : state) {
        if (!answering.RoundTrip()) {
            state.SkipWithError("a round trip failed");
            break;
        }
    }
}

// The two wake-ups alone. With nothing between the ring and the answer,
// each side often finds the other's word changed before it sleeps: the
// least a hand-over can cost, not what a write pays.
void BM_WakeUpPair_AcrossProcesses(benchmark::State& state)
{
    RoundTrips(state, Answer::AtOnce);
}
BENCHMARK(BM_WakeUpPair_AcrossProcesses)->UseRealTime();

// The floor of a write handed to the bridge: the bare set and read-back,
// made by the answering process between the two wake-ups, so that the
// ringing side sleeps until its verdict as a writer does.
void BM_SetAndReadBack_AcrossWakeUpPair(benchmark::State& state)
{
    RoundTrips(state, Answer::AfterSetAndReadBack);
}
BENCHMARK(BM_SetAndReadBack_AcrossWakeUpPair)->UseRealTime();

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
         {"BM_WriteDo_GpioSlot/real_time", "BM_SetAndReadBack_BareLibgpiod/real_time", "time", 3},
         {"BM_WriteDo_GpioSlot/real_time", "BM_SetAndReadBack_AcrossWakeUpPair/real_time", "time", 1.5}});
}
