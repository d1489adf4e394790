// A program that the notice of changes wakes (zelsim run, zelmqtt, zelsim
// watch) finds in the trace the record of the change that woke it. A waiter
// on the real notice in this process, and a program in another that makes
// one change a round, in every way a change reaches the rack from another
// process (a library write or clear, zelsim set-di and pulse-di, a Modbus
// write through zelsim serve, a bridged write confirmed by its device):
// each wake must bring a record the waiter had not read yet, and each of
// the change's records must come with a wake after it.
//
// The test and its children share one processor, the children under the
// idle policy, which gives way at once to any other task that wakes: so a
// waiter woken by a change runs before its waker takes another step, and a
// change announced before it is recorded is caught within a few rounds.

#include "LoopbackPort.h"
#include "TempBackplane.h"
#include "TestProcess.h"
#include "Within.h"

#include "ModbusMap.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 150;
// Only a change that never wakes the waiter waits this long.
constexpr std::chrono::seconds kWakeLimit(20);

// A program in another process that makes one change a round: Begin starts
// the round's change and returns at once, End returns once the program is
// done with it, so that no change reaches into the next round.
class ChangingProgram {
public:
    virtual ~ChangingProgram() = default;
    virtual void Begin(int round) = 0;
    virtual void End() = 0;
};

// The program run under the idle policy (chrt(1)), as every changing
// program here is.
std::vector<std::string> UnderIdlePolicy(std::vector<std::string> argv)
{
    argv.insert(argv.begin(), {"/usr/bin/chrt", "--idle", "0"});
    return argv;
}

std::string WordOfRound(int round)
{
    return round % 2 == 0 ? "0x5" : "0xa";
}

std::string WriteOfRound(int round, int slot, int total)
{
    return "write " + std::to_string(round) + " " + std::to_string(slot) + " " + std::to_string(total) + " " +
           WordOfRound(round);
}

// callwriter, making the round's call through the real libzelsdk.
class LibraryCaller : public ChangingProgram {
public:
    // command makes the line of a round for callwriter.
    explicit LibraryCaller(std::function<std::string(int)> command) : command_(std::move(command))
    {
        if (!writer_.WaitForOutput("ready", std::chrono::seconds(10)))
            throw std::runtime_error("callwriter did not start: " + writer_.Stop(SIGKILL).err);
    }
    void Begin(int round) override
    {
        round_ = round;
        ASSERT_TRUE(writer_.WriteLine(command_(round)));
    }
    void End() override
    {
        EXPECT_TRUE(writer_.WaitForOutput("done " + std::to_string(round_) + " 1", std::chrono::seconds(20)));
    }

private:
    std::function<std::string(int)> command_;
    TestProcess writer_{UnderIdlePolicy({CALLWRITER_PATH})};
    int round_ = 0;
};

// A program started anew each round, which makes its change and exits.
class ProgramPerRound : public ChangingProgram {
public:
    explicit ProgramPerRound(std::function<std::vector<std::string>(int)> argv) : argv_(std::move(argv)) {}
    void Begin(int round) override { process_ = std::make_unique<TestProcess>(UnderIdlePolicy(argv_(round))); }
    void End() override
    {
        ProcessResult result = process_->Finish(std::chrono::seconds(20));
        EXPECT_EQ(result.exitCode, 0) << result.err;
    }

private:
    std::function<std::vector<std::string>(int)> argv_;
    std::unique_ptr<TestProcess> process_;
};

// zelsim serve on a free port, with mbpoll writing coil 0 (DO 1 of the
// round's slot) through it each round.
class ServedCoilWriter : public ChangingProgram {
public:
    explicit ServedCoilWriter(TempBackplane& rack)
    {
        if (!server_.WaitForOutput("serving backplane", std::chrono::seconds(10)))
            throw std::runtime_error("zelsim serve did not start: " + server_.Stop(SIGKILL).err);
        std::optional<backplane::RunningService> served =
            rack.Handle().RunningServiceOf(backplane::ServiceKind::ModbusServer);
        if (!served || served->address.find(':') == std::string::npos)
            throw std::runtime_error("zelsim serve names no address");
        port_ = std::stoi(served->address.substr(served->address.rfind(':') + 1));
    }
    void Begin(int round) override { client_.Begin(round); }
    void End() override { client_.End(); }

private:
    // The server picks a free port, which no other program can take
    // between the pick and the bind, and names it in its claim.
    TestProcess server_{UnderIdlePolicy({ZELSIM_PATH, "serve", "--listen", "127.0.0.1:0"})};
    int port_ = 0;
    ProgramPerRound client_{[this](int round) {
        return std::vector<std::string>{"/usr/bin/mbpoll",
                                        "-m",
                                        "tcp",
                                        "-p",
                                        std::to_string(port_),
                                        "-a",
                                        "1",
                                        "-0",
                                        "-1",
                                        "-t",
                                        "0",
                                        "-r",
                                        std::to_string(modbus_map::CoilOf(1)),
                                        "127.0.0.1",
                                        round % 2 == 0 ? "1" : "0"};
    }};
};

// zelbridge keeping slot 4 in step with unit 1 of the pymodbus test device
// over Modbus TCP, and callwriter writing the slot's outputs, each write
// confirmed by the device: the bridge records and announces the write it
// carried out, and the writer then its call.
class BridgedWriter : public ChangingProgram {
public:
    explicit BridgedWriter(TempBackplane& rack)
    {
        if (!device_.WaitForOutput("ready", std::chrono::seconds(10)))
            throw std::runtime_error("the device did not start: " + device_.Stop(SIGKILL).err);
        std::string rackPath = rack.Directory() + "/rack.toml";
        std::ofstream(rackPath) << "[slot." << kSlot << "]\ntransport = \"tcp\"\nhost = \"127.0.0.1\"\nport = " << port_
                                << "\nunit = 1\ndi_channels = 16\ndo_channels = 16\npoll_ms = 50\n";
        ::chmod(rackPath.c_str(), 0600);
        bridge_ = std::make_unique<TestProcess>(UnderIdlePolicy({ZELBRIDGE_PATH, "--rack", rackPath}));
        backplane::ModuleSide modules = rack.Modules();
        if (!bridge_->WaitForOutput("bridging 1 slot", std::chrono::seconds(10)) ||
            !Within(std::chrono::seconds(10), [&] { return static_cast<bool>(modules.ReadLevels(kSlot, 16, 16)); }))
            throw std::runtime_error("zelbridge does not serve the slot: " + bridge_->Stop(SIGKILL).err);
        writer_ = std::make_unique<LibraryCaller>([](int round) { return WriteOfRound(round, kSlot, 16); });
    }
    void Begin(int round) override { writer_->Begin(round); }
    void End() override { writer_->End(); }

private:
    static constexpr int kSlot = 4;
    int port_ = FreeLoopbackPort();
    TestProcess device_{{"/usr/bin/python3", MODBUS_DEVICE_SCRIPT, "tcp", std::to_string(port_), "1"}};
    std::unique_ptr<TestProcess> bridge_;
    std::unique_ptr<LibraryCaller> writer_;
};

struct WakeCase {
    const char* name;
    std::function<std::unique_ptr<ChangingProgram>(TempBackplane&)> program;
    // What a round's change leaves in the trace: a call's name
    // (TracedCallName) or a change's kind (ChangeKindName).
    std::vector<std::string> records;
    // What the rack needs first.
    std::function<void(TempBackplane&)> prepare = [](TempBackplane&) {};
};

void PrintTo(const WakeCase& row, std::ostream* out)
{
    *out << row.name;
}

std::vector<std::string> RecordNames(const backplane::TraceBatch& batch)
{
    std::vector<std::string> names;
    for (const backplane::CallEvent& call : batch.events)
        names.emplace_back(backplane::TracedCallName(call.call));
    for (const backplane::ChangeEvent& change : batch.changes)
        names.emplace_back(backplane::ChangeKindName(change.kind));
    return names;
}

// Keeps the test and every child it starts on the processor it runs on, and
// lets them all go again.
class OneProcessor {
public:
    OneProcessor()
    {
        ::sched_getaffinity(0, sizeof before_, &before_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(::sched_getcpu(), &one);
        EXPECT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    }
    ~OneProcessor() { ::sched_setaffinity(0, sizeof before_, &before_); }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

private:
    cpu_set_t before_;
};

class WokenWaiter : public ::testing::TestWithParam<WakeCase> {
protected:
    TempBackplane rack;
    OneProcessor processor;
};

TEST_P(WokenWaiter, FindsTheRecordOfTheChangeThatWokeIt)
{
    const backplane::Backplane& backplane = rack.Handle();
    GetParam().prepare(rack);
    std::unique_ptr<ChangingProgram> program = GetParam().program(rack);
    backplane::TraceCursor trace = backplane.Trace();
    trace.ReadNew(false);
    for (int round = 0; round < kRounds; ++round) {
        std::optional<backplane::ChangeWait> wait;
        wait.emplace(backplane.Changes());
        program->Begin(round);
        std::vector<std::string> missing = GetParam().records;
        for (int wake = 1; !missing.empty(); ++wake) {
            ASSERT_TRUE(wait->Sleep(kWakeLimit))
                << "round " << round << ": no wake after the records read so far; missing " << missing.front();
            // Armed again before the look, as a waiter does before each.
            wait.emplace(backplane.Changes());
            std::vector<std::string> found = RecordNames(trace.ReadNew(false));
            ASSERT_FALSE(found.empty()) << "round " << round << ", wake " << wake
                                        << ": woken with no record of the change yet; missing " << missing.front();
            for (const std::string& name : found) {
                auto at = std::find(missing.begin(), missing.end(), name);
                if (at != missing.end())
                    missing.erase(at);
            }
        }
        program->End();
    }
}

std::unique_ptr<ChangingProgram> Calling(std::function<std::string(int)> command)
{
    return std::make_unique<LibraryCaller>(std::move(command));
}

std::unique_ptr<ChangingProgram> EachRound(std::function<std::vector<std::string>(int)> argv)
{
    return std::make_unique<ProgramPerRound>(std::move(argv));
}

INSTANTIATE_TEST_SUITE_P(
    EveryWriter, WokenWaiter,
    ::testing::Values(
        // Slot 1, as every write of the panel goes: at once.
        WakeCase{"LibraryWriteAtOnce",
                 [](TempBackplane&) { return Calling([](int round) { return WriteOfRound(round, 1, 16); }); },
                 {"zel_WriteDO"}},
        // Slot 2 loops its outputs back, also at once.
        WakeCase{"LibraryWriteInLoopback",
                 [](TempBackplane&) { return Calling([](int round) { return WriteOfRound(round, 2, 32); }); },
                 {"zel_WriteDO"}},
        // A rigged slot is left to the whole call.
        WakeCase{"LibraryWriteOfARiggedSlot",
                 [](TempBackplane&) { return Calling([](int round) { return WriteOfRound(round, 1, 16); }); },
                 {"zel_WriteDO"},
                 [](TempBackplane& r) { r.Sim().SetStuck(1, false, 16, backplane::StuckLevel::High); }},
        WakeCase{
            "LibraryClear",
            [](TempBackplane&) { return Calling([](int round) { return "clear " + std::to_string(round) + " 1"; }); },
            {"zel_ClearDIOLatch"}},
        WakeCase{"ZelsimSetDi",
                 [](TempBackplane&) {
                     return EachRound([](int round) {
                         return std::vector<std::string>{ZELSIM_PATH, "set-di", "1", WordOfRound(round)};
                     });
                 },
                 {"set_di"}},
        WakeCase{"ZelsimPulseDi",
                 [](TempBackplane&) {
                     return EachRound([](int) {
                         return std::vector<std::string>{ZELSIM_PATH, "pulse-di", "1", "0x1"};
                     });
                 },
                 {"pulse_di"}},
        WakeCase{"ModbusCoilWriteThroughServe",
                 [](TempBackplane& r) { return std::make_unique<ServedCoilWriter>(r); },
                 {"write_do"}},
        WakeCase{"LibraryWriteOfABridgedSlot",
                 [](TempBackplane& r) { return std::make_unique<BridgedWriter>(r); },
                 {"device_write", "zel_WriteDO"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
