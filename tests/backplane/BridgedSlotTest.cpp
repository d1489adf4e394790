// The calls on a bridged slot, through the real libzelsdk, with a bridge of
// the test's own standing in for zelbridge and its device: reads follow the
// device while the bridge runs and the link is fresh, and fail otherwise;
// a write succeeds only when the device confirms it, and a writer killed
// while it waits holds up nobody.

#include "CoreAccess.h"
#include "ScopedPort.h"
#include "TempBackplane.h"
#include "Within.h"

#include "BridgeLink.h"
#include "BridgedSlots.h"
#include "ConfigWord.h"
#include "MonotonicClock.h"
#include "zelsdk.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kSlot = 4;
constexpr std::uint32_t kPollMs = 10;
constexpr std::uint32_t kTimeoutMs = 20;
constexpr std::uint32_t kUntouched = 0xdeadbeef;

// What the stand-in device does with a write handed over. Drop: the bridge
// takes the write and dies before the device's answer, as far as the write
// is concerned, leaving it in flight for good.
enum class Answer { Confirm, Refuse, Ignore, Drop };

// A bridge thread for one 8/8 slot: it beats, polls the device's levels
// into the slot and answers the writes as told. The poll period is the one
// the slot is set up with, by which reads judge the link stale; the thread
// itself polls on every round while polling is on.
class FakeBridge {
public:
    explicit FakeBridge(backplane::BackplaneImage& image, std::uint32_t pollMs = kPollMs,
                        std::uint32_t timeoutMs = kTimeoutMs)
        : image(image), slots_(image)
    {
        slots_.Insert(kSlot, backplane::BridgedModule{8, 8, pollMs, timeoutMs, "tcp 127.0.0.1:1 unit 1"});
        thread_ = std::thread([this] { Run(); });
    }
    ~FakeBridge()
    {
        stop_ = true;
        thread_.join();
    }

    std::atomic<std::uint32_t> deviceDi{0};
    std::atomic<std::uint32_t> deviceDo{0};
    backplane::BackplaneImage& image;
    std::atomic<bool> beating{true};
    std::atomic<bool> polling{true};
    std::atomic<Answer> answer{Answer::Confirm};
    std::atomic<int> writesTaken{0};

    // Until the next poll is in.
    void AwaitPoll()
    {
        int seen = polls_.load();
        while (polls_.load() < seen + 2)
            std::this_thread::sleep_for(1ms);
    }
    backplane::BridgedSlots& Slots() { return slots_; }
    // The words of the writes taken, in the order taken.
    std::vector<std::uint32_t> WordsTaken()
    {
        std::lock_guard lock(wordsMutex_);
        return wordsTaken_;
    }

private:
    void Run()
    {
        while (!stop_) {
            std::uint32_t bell = slots_.Bell();
            if (beating)
                slots_.Beat();
            if (answer != Answer::Ignore) {
                if (std::optional<backplane::HandedWrite> write = slots_.TakeWrite(kSlot))
                    Carry(*write);
            }
            if (polling) {
                slots_.ApplyDeviceLevels(kSlot, deviceDi, deviceDo);
                ++polls_;
            }
            slots_.WaitForBell(bell, 2ms);
        }
    }

    void Carry(const backplane::HandedWrite& write)
    {
        ++writesTaken;
        {
            std::lock_guard lock(wordsMutex_);
            wordsTaken_.push_back(write.doWord);
        }
        Answer verdict = answer;
        if (verdict == Answer::Drop)
            return;
        bool confirm = verdict == Answer::Confirm;
        if (confirm)
            deviceDo = (deviceDo & ~write.channels) | write.doWord;
        slots_.Finish(kSlot, write, confirm);
    }

    backplane::BridgedSlots slots_;
    std::atomic<bool> stop_{false};
    std::atomic<int> polls_{0};
    std::mutex wordsMutex_;
    std::vector<std::uint32_t> wordsTaken_;
    std::thread thread_;
};

// Until the slot's mailbox is in the state; false after a few seconds.
bool AwaitMailbox(backplane::BridgeSlotRecord& link, backplane::MailboxState state)
{
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (backplane::MailboxStateOf(backplane::LoadSeq(link.mailbox)) != state) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Until a write waits in the slot's mailbox; false after a few seconds.
bool AwaitRequested(backplane::BridgeSlotRecord& link)
{
    return AwaitMailbox(link, backplane::MailboxState::Requested);
}

class BridgedSlot : public ::testing::Test {
protected:
    BridgedSlot() : bridge(ImageOf(backplane)) { bridge.AwaitPoll(); }

    backplane::SlotSnapshot Slot() { return backplane.Sim().Snapshot(kSlot); }

    TempBackplane backplane;
    FakeBridge bridge;
    ScopedPort port;
};

TEST_F(BridgedSlot, ReadsShowTheDeviceAndLatchItsEdges)
{
    bridge.deviceDi = 0x05;
    bridge.AwaitPoll();
    bridge.deviceDi = 0x04;
    bridge.AwaitPoll();
    std::uint32_t di = 0;
    std::uint32_t dout = 0;
    ASSERT_NE(zel_ReadDIO(port.Get(), kSlot, 8, 8, &di, &dout), 0);
    EXPECT_EQ(di, 0x04u);
    ASSERT_NE(zel_ReadDIOLatch(port.Get(), kSlot, 8, 8, 1, &di, &dout), 0);
    EXPECT_EQ(di, 0x05u);
    ASSERT_NE(zel_ReadDIOLatch(port.Get(), kSlot, 8, 8, 0, &di, &dout), 0);
    EXPECT_EQ(di, 0x01u);
    EXPECT_NE(zel_ClearDIOLatch(port.Get(), kSlot), 0);
    EXPECT_EQ(Slot().highLatches.diWord, 0u);
}

struct OutageCase {
    std::string name;
    std::function<void(FakeBridge&)> cause;
    // How long the calls may go on succeeding after it, with room for a
    // loaded machine's scheduling.
    std::chrono::milliseconds within;
};

void PrintTo(const OutageCase& row, std::ostream* out)
{
    *out << row.name;
}

class BridgedSlotOutage : public BridgedSlot, public ::testing::WithParamInterface<OutageCase> {};

// Every call fails, leaving its out-words untouched, and nothing changes.
TEST_P(BridgedSlotOutage, FailsEveryCallInTime)
{
    bridge.deviceDi = 0x3;
    bridge.AwaitPoll();
    auto start = std::chrono::steady_clock::now();
    GetParam().cause(bridge);
    std::uint32_t di = kUntouched;
    std::uint32_t dout = kUntouched;
    while (zel_ReadDIO(port.Get(), kSlot, 8, 8, &di, &dout) != 0 &&
           std::chrono::steady_clock::now() - start < GetParam().within + 500ms)
        std::this_thread::sleep_for(1ms);
    EXPECT_LE(std::chrono::steady_clock::now() - start, GetParam().within);
    di = dout = kUntouched;
    backplane::SlotSnapshot before = Slot();
    EXPECT_EQ(zel_ReadDIO(port.Get(), kSlot, 8, 8, &di, &dout), 0);
    EXPECT_EQ(zel_ReadDIOLatch(port.Get(), kSlot, 8, 8, 1, &di, &dout), 0);
    EXPECT_EQ(zel_ClearDIOLatch(port.Get(), kSlot), 0);
    EXPECT_EQ(zel_WriteDO(port.Get(), kSlot, 8, 0x1), 0);
    EXPECT_EQ(di, kUntouched);
    EXPECT_EQ(dout, kUntouched);
    EXPECT_EQ(Slot().highLatches.diWord, before.highLatches.diWord);
    EXPECT_EQ(Slot().levels.doWord, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, BridgedSlotOutage,
    ::testing::Values(OutageCase{"LinkDown",
                                 [](FakeBridge& b) {
                                     b.polling = false;
                                     b.Slots().LinkDown(kSlot, "timeout");
                                 },
                                 50ms},
                      OutageCase{"PollsStop", [](FakeBridge& b) { b.polling = false; }, 3 * kPollMs * 1ms + 100ms},
                      // The polls still come in: the bridge's own liveness is what fails.
                      OutageCase{"HeartbeatStops", [](FakeBridge& b) { b.beating = false; }, 1000ms + 100ms},
                      // A file kept over a reboot holds stamps of the earlier boot's
                      // clock, which had run on past this one's.
                      OutageCase{"StampsOfAnEarlierBoot",
                                 [](FakeBridge& b) {
                                     b.beating = false;
                                     b.polling = false;
                                     std::uint64_t later =
                                         backplane::TraceStamp(b.image.clock) +
                                         backplane::StampsOfNanoseconds(b.image.clock, 3600'000'000'000);
                                     backplane::Shared(b.image.bridge.heartbeatStamp).store(later);
                                     backplane::BridgeSlotRecord& link = b.image.bridgeSlots[kSlot - 1];
                                     backplane::Shared(link.lastGoodPollStamp).store(later);
                                     backplane::Shared(link.servedUntilStamp).store(later);
                                 },
                                 50ms}),
    [](const ::testing::TestParamInfo<OutageCase>& info) { return info.param.name; });

TEST_F(BridgedSlot, RecoversWithTheNextPoll)
{
    bridge.Slots().LinkDown(kSlot, "timeout");
    std::uint32_t di = 0;
    std::uint32_t dout = 0;
    EXPECT_EQ(zel_ReadDIO(port.Get(), kSlot, 8, 8, &di, &dout), 0);
    bridge.AwaitPoll();
    EXPECT_NE(zel_ReadDIO(port.Get(), kSlot, 8, 8, &di, &dout), 0);
}

TEST_F(BridgedSlot, AConfirmedWriteSetsTheOutputsAndLatches)
{
    EXPECT_NE(zel_WriteDO(port.Get(), kSlot, 4, 0x9), 0);
    EXPECT_EQ(bridge.deviceDo.load(), 0x9u);
    EXPECT_EQ(Slot().levels.doWord, 0x9u);
    EXPECT_EQ(Slot().highLatches.doWord, 0x9u);
}

// The channels above do_total are the device's own and stay.
TEST_F(BridgedSlot, AWriteHandsOverOnlyTheChannelsWritten)
{
    bridge.deviceDo = 0xf0;
    bridge.AwaitPoll();
    EXPECT_NE(zel_WriteDO(port.Get(), kSlot, 4, 0x3), 0);
    EXPECT_EQ(bridge.deviceDo.load(), 0xf3u);
}

TEST_F(BridgedSlot, ARefusedWriteFailsAndChangesNothing)
{
    bridge.answer = Answer::Refuse;
    EXPECT_EQ(zel_WriteDO(port.Get(), kSlot, 8, 0xff), 0);
    EXPECT_EQ(bridge.writesTaken.load(), 1);
    EXPECT_EQ(Slot().levels.doWord, 0u);
    EXPECT_EQ(Slot().highLatches.doWord, 0u);
}

TEST_F(BridgedSlot, AWriteWithNoVerdictFailsInTimeAndFreesTheMailbox)
{
    bridge.answer = Answer::Ignore;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zel_WriteDO(port.Get(), kSlot, 8, 0xff), 0);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::nanoseconds(backplane::WriteWaitLimitNs(kTimeoutMs)));
    EXPECT_LT(took, std::chrono::nanoseconds(backplane::WriteWaitLimitNs(kTimeoutMs)) + 200ms);
    bridge.answer = Answer::Confirm;
    bridge.AwaitPoll();
    // Withdrawn, so the bridge never sends it.
    EXPECT_EQ(bridge.writesTaken.load(), 0);
    EXPECT_EQ(Slot().levels.doWord, 0u);
    EXPECT_NE(zel_WriteDO(port.Get(), kSlot, 8, 0x1), 0);
}

TEST_F(BridgedSlot, WritersTakeTurns)
{
    constexpr int kWriters = 4;
    constexpr int kWrites = 50;
    std::atomic<int> confirmed{0};
    std::vector<std::thread> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        writers.emplace_back([&, writer] {
            ScopedPort own;
            for (int write = 0; write < kWrites; ++write)
                confirmed += zel_WriteDO(own.Get(), kSlot, 8, static_cast<std::uint32_t>(writer + 1)) != 0;
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(confirmed.load(), kWriters * kWrites);
    EXPECT_EQ(bridge.writesTaken.load(), kWriters * kWrites);
}

TEST_F(BridgedSlot, AWriterKilledWhileWaitingHoldsUpNobody)
{
    bridge.answer = Answer::Ignore;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PortHandle own = uart_Open(L"");
        zel_WriteDO(own, kSlot, 8, 0x80);
        ::_exit(0);
    }
    backplane::BridgeSlotRecord& link = ImageOf(backplane).bridgeSlots[kSlot - 1];
    bool requested = AwaitRequested(link);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(requested) << "the killed writer's write never reached the mailbox";
    bridge.answer = Answer::Confirm;
    EXPECT_NE(zel_WriteDO(port.Get(), kSlot, 8, 0x1), 0);
    // The killed writer's write was still carried out, before this one.
    EXPECT_EQ(bridge.writesTaken.load(), 2);
    EXPECT_EQ(Slot().levels.doWord, 0x1u);
    EXPECT_EQ(Slot().highLatches.doWord, 0x81u);
}

struct StoppedWriterCase {
    std::string name;
    Answer verdict;
    // Whether a later writer takes the mailbox over while the first is
    // stopped, after the verdict came.
    bool laterWriter;
    // Whether a second writer, stopped too once the device confirmed its
    // write, comes between: then the verdict kept when the later writer
    // takes over is the second's, which the first must not take for its own.
    bool secondStopped = false;
};

void PrintTo(const StoppedWriterCase& row, std::ostream* out)
{
    *out << row.name;
}

// A child process that writes the word to the slot on a port of its own and
// exits with 0 when its write succeeded.
pid_t ForkWriter(std::uint32_t word)
{
    pid_t child = ::fork();
    if (child == 0) {
        PortHandle own = uart_Open(L"");
        ::_exit(zel_WriteDO(own, kSlot, 8, word) != 0 ? 0 : 1);
    }
    return child;
}

// Until the writer's write is in the mailbox, then stops the writer and
// lets the device give the verdict; false when the write or its verdict
// never came.
bool StopWhenRequested(FakeBridge& bridge, backplane::BridgeSlotRecord& link, pid_t writer, Answer verdict)
{
    bool requested = AwaitRequested(link);
    ::kill(writer, SIGSTOP);
    bridge.answer = verdict;
    return requested && AwaitMailbox(link, backplane::MailboxState::Done);
}

// The writer's exit status, once it is resumed.
int ResumedExit(pid_t writer)
{
    ::kill(writer, SIGCONT);
    int status = 0;
    ::waitpid(writer, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class BridgedSlotStoppedWriter : public BridgedSlot, public ::testing::WithParamInterface<StoppedWriterCase> {};

// A writer in a child process, stopped after its write went into the
// mailbox and resumed 100 ms after the device's verdict came, reports that
// verdict: its exit status is 0 when its write succeeded.
TEST_P(BridgedSlotStoppedWriter, LearnsTheDevicesVerdictWhenItResumes)
{
    backplane::BridgeSlotRecord& link = ImageOf(backplane).bridgeSlots[kSlot - 1];
    // Room for the stops within the writers' wait, on a loaded machine too.
    backplane::Shared(link.timeoutMs).store(2000);
    bridge.answer = Answer::Ignore;
    pid_t first = ForkWriter(0x80);
    ASSERT_GE(first, 0);
    bool done = StopWhenRequested(bridge, link, first, GetParam().verdict);
    auto verdictIn = std::chrono::steady_clock::now();
    pid_t second = -1;
    if (done && GetParam().secondStopped) {
        bridge.answer = Answer::Ignore;
        second = ForkWriter(0x40);
        done = second >= 0 && StopWhenRequested(bridge, link, second, Answer::Confirm);
    }
    bridge.answer = Answer::Confirm;
    if (done && GetParam().laterWriter) {
        EXPECT_NE(zel_WriteDO(port.Get(), kSlot, 8, 0x1), 0);
    }
    std::this_thread::sleep_until(verdictIn + 100ms);
    int firstExit = ResumedExit(first);
    int secondExit = second >= 0 ? ResumedExit(second) : 0;
    ASSERT_TRUE(done) << "a stopped writer's write got no verdict";
    EXPECT_EQ(firstExit, GetParam().verdict == Answer::Confirm ? 0 : 1);
    EXPECT_EQ(secondExit, 0);
}

INSTANTIATE_TEST_SUITE_P(Verdicts, BridgedSlotStoppedWriter,
                         ::testing::Values(StoppedWriterCase{"ConfirmedWhileAlone", Answer::Confirm, false},
                                           StoppedWriterCase{"ConfirmedThenTakenOver", Answer::Confirm, true},
                                           StoppedWriterCase{"RefusedThenTakenOver", Answer::Refuse, true},
                                           StoppedWriterCase{"RefusedThenAnotherStoppedWritersVerdictKept",
                                                             Answer::Refuse, true, true}),
                         [](const ::testing::TestParamInfo<StoppedWriterCase>& info) { return info.param.name; });

// A new bridge, taking over from a dead one, fails the write it left.
TEST_F(BridgedSlot, ReinsertingFailsAWriteLeftInTheMailbox)
{
    bridge.answer = Answer::Ignore;
    std::thread writer([this] { EXPECT_EQ(zel_WriteDO(port.Get(), kSlot, 8, 0x1), 0); });
    backplane::BridgeSlotRecord& link = ImageOf(backplane).bridgeSlots[kSlot - 1];
    EXPECT_TRUE(AwaitRequested(link)) << "the write never reached the mailbox";
    auto start = std::chrono::steady_clock::now();
    bridge.Slots().Remove(kSlot);
    writer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30ms);
    EXPECT_EQ(backplane::MailboxStateOf(backplane::LoadSeq(link.mailbox)), backplane::MailboxState::Empty);
}

// Writers queued on the slot while the bridge holds back reach the device
// in the order they came, each one queued only once the one before it has
// taken its place in line.
TEST_F(BridgedSlot, WritersAreServedInTheOrderTheyCame)
{
    const std::vector<std::uint32_t> words{0x01, 0x02, 0x04, 0x08, 0x10, 0x20};
    backplane::BridgeSlotRecord& link = ImageOf(backplane).bridgeSlots[kSlot - 1];
    // Room for the whole queue within the writers' wait, on a loaded machine too.
    backplane::Shared(link.timeoutMs).store(2000);
    bridge.answer = Answer::Ignore;
    std::vector<std::thread> writers;
    bool queued = true;
    for (std::uint32_t word : words) {
        std::uint64_t places = backplane::Shared(link.lastPlace).load();
        writers.emplace_back([word] {
            ScopedPort own;
            EXPECT_NE(zel_WriteDO(own.Get(), kSlot, 8, word), 0) << "write of " << word;
        });
        queued = queued && Within(5s, [&] { return backplane::Shared(link.lastPlace).load() > places; });
    }
    bridge.answer = Answer::Confirm;
    for (std::thread& writer : writers)
        writer.join();
    ASSERT_TRUE(queued) << "a writer never took its place in line";
    EXPECT_EQ(bridge.WordsTaken(), words);
}

// A bridge that died with a write in flight leaves it in the slot's mailbox.
// After a reset, the next bridge to take the slot fails that write for good,
// so that the slot's writes go through again.
TEST(BridgedSlotAfterADeadBridge, WritesGoThroughOnceANewBridgeTakesTheSlot)
{
    TempBackplane backplane;
    backplane::BackplaneImage& image = ImageOf(backplane);
    backplane::BridgeSlotRecord& link = image.bridgeSlots[kSlot - 1];
    ScopedPort port;
    std::optional<FakeBridge> dead(std::in_place, image, kPollMs, 2000);
    dead->AwaitPoll();
    dead->answer = Answer::Drop;
    std::thread stranded([&] { EXPECT_EQ(zel_WriteDO(port.Get(), kSlot, 8, 0x1), 0); });
    bool inFlight = AwaitMailbox(link, backplane::MailboxState::InFlight);
    dead.reset();
    backplane.Sim().ResetToDefaultRack();
    FakeBridge next(image);
    next.AwaitPoll();
    stranded.join();
    ASSERT_TRUE(inFlight) << "the dead bridge never took the write";
    EXPECT_NE(zel_WriteDO(port.Get(), kSlot, 8, 0x2), 0);
    EXPECT_EQ(next.deviceDo.load(), 0x2u);
    EXPECT_EQ(backplane.Sim().Snapshot(kSlot).levels.doWord, 0x2u);
}

// A confirmed write replaces the written channels at once, zeros as well as
// ones: with polls far apart, no poll brings the device's levels in between.
TEST(BridgedSlotPolledSeldom, AConfirmedWriteShowsAtOnceAndLatchesItsEdges)
{
    TempBackplane backplane;
    FakeBridge bridge(ImageOf(backplane), 60000);
    bridge.AwaitPoll();
    bridge.polling = false;
    ScopedPort port;
    ASSERT_NE(zel_WriteDO(port.Get(), kSlot, 8, 0xff), 0);
    ASSERT_NE(zel_WriteDO(port.Get(), kSlot, 8, 0x00), 0);
    std::uint32_t di = kUntouched;
    std::uint32_t dout = kUntouched;
    ASSERT_NE(zel_ReadDIO(port.Get(), kSlot, 8, 8, &di, &dout), 0);
    EXPECT_EQ(dout, 0x0u);
    ASSERT_NE(zel_ReadDIOLatch(port.Get(), kSlot, 8, 8, 0, &di, &dout), 0);
    EXPECT_EQ(dout, 0xffu);
    ASSERT_NE(zel_ReadDIOLatch(port.Get(), kSlot, 8, 8, 1, &di, &dout), 0);
    EXPECT_EQ(dout, 0xffu);
}

} // namespace

namespace {

// A file whose config word no run of zelsim and zelbridge can produce is
// refused at open as corrupt.
TEST(BridgedConfigWord, OnlyAModuleOutOfLoopbackCanBeBridged)
{
    backplane::SlotConfig bridged{.present = true, .diChannels = 8, .doChannels = 8, .bridged = true};
    EXPECT_TRUE(backplane::IsValidConfigWord(backplane::EncodeConfig(bridged)));
    EXPECT_EQ(backplane::DecodeConfig(backplane::EncodeConfig(bridged)).bridged, true);
    EXPECT_EQ(bridged.FreeInputs(), 0u);
    backplane::SlotConfig looped = bridged;
    looped.loopback = true;
    EXPECT_FALSE(backplane::IsValidConfigWord(backplane::EncodeConfig(looped)));
    EXPECT_FALSE(backplane::IsValidConfigWord(backplane::EncodeConfig(backplane::SlotConfig{.bridged = true})));
}

} // namespace
