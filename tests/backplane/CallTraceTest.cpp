// The call trace's promises, on the real library: every call of every
// process and thread is recorded with who made it and when, and read back in
// time order; none is lost while its ring has room; a full ring drops its
// oldest and says how many; a thread that ends frees its ring; a record a
// killed writer left half written is never shown; and a thread that finds
// every ring taken still records its calls. Its own executable, so that the
// ThreadSanitizer build can run it.

#include "CoreAccess.h"
#include "ScopedPort.h"
#include "TempBackplane.h"

#include "BackplaneFile.h"
#include "BackplaneImage.h"
#include "CallTrace.h"
#include "ThreadRing.h"
#include "TraceClock.h"
#include "TraceCursor.h"
#include "zelsdk.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using backplane::CallEvent;
using backplane::TracedCall;

std::uint32_t ThisTid()
{
    return static_cast<std::uint32_t>(::gettid());
}

std::uint64_t MonotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

std::vector<CallEvent> CallsOf(const std::vector<CallEvent>& calls, std::uint32_t pid)
{
    std::vector<CallEvent> mine;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(mine),
                 [&](const CallEvent& event) { return event.pid == pid; });
    return mine;
}

bool InTimeOrder(const std::vector<CallEvent>& calls)
{
    return std::is_sorted(calls.begin(), calls.end(),
                          [](const CallEvent& a, const CallEvent& b) { return a.time < b.time; });
}

// Waits, boundedly, until the kernel has let an ended thread go.
bool ThreadIsGone(std::uint32_t tid)
{
    std::string path = "/proc/self/task/" + std::to_string(tid);
    auto deadline = std::chrono::steady_clock::now() + 2s;
    struct stat status {};
    while (::stat(path.c_str(), &status) == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void Reap(pid_t child)
{
    int status = 0;
    ::waitpid(child, &status, 0);
}

class CallTraceRings : public ::testing::Test {
protected:
    TempBackplane backplane;
};

TEST_F(CallTraceRings, RecordsEachCallWithWhoWhenItsArgumentsResultAndWords)
{
    backplane.Sim().SetInputs(1, 0x21);
    ScopedPort port;
    std::uint32_t di = 0;
    std::uint32_t dout = 0;
    ASSERT_NE(zel_WriteDO(port.Get(), 1, 16, 0x42), 0);
    ASSERT_NE(zel_ReadDIO(port.Get(), 1, 16, 8, &di, &dout), 0);
    ASSERT_EQ(zel_ReadDIOLatch(port.Get(), 1, 16, 16, 7, &di, &dout), 0);

    std::vector<CallEvent> calls = backplane.Calls();
    ASSERT_EQ(calls.size(), 4u);
    const CallEvent& write = calls[1];
    const CallEvent& read = calls[2];
    const CallEvent& latch = calls[3];
    EXPECT_EQ(calls[0].call, TracedCall::Open);
    EXPECT_EQ(write.call, TracedCall::WriteDo);
    EXPECT_EQ(write.pid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(write.tid, ThisTid());
    EXPECT_EQ(write.handle, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(port.Get())));
    EXPECT_EQ(write.slot, 1);
    EXPECT_EQ(write.doTotal, 16);
    EXPECT_EQ(write.doWord, 0x42u);
    EXPECT_TRUE(write.result);
    EXPECT_EQ(read.call, TracedCall::ReadDio);
    EXPECT_EQ(read.doTotal, 8);
    EXPECT_EQ(read.diRead, 0x21u);
    EXPECT_EQ(read.doRead, 0x42u);
    EXPECT_EQ(latch.latch, 7);
    EXPECT_FALSE(latch.result);
    EXPECT_TRUE(InTimeOrder(calls));
    EXPECT_LT(latch.time, std::chrono::nanoseconds(10s).count()) << "counted from the backplane's creation";
}

// Reads that the slot's config refuses, each recorded once as made, failed,
// with no words, and the caller's words left as they were.
TEST_F(CallTraceRings, RecordsEachRefusedReadOnceWithItsArgumentsAndNoWords)
{
    // Slot 2 empty, slot 3 a module whose reads are faulted.
    for (int slot : {2, 3}) {
        if (backplane.Sim().Config(slot).HoldsModule())
            backplane.Sim().RemoveModule(slot);
    }
    backplane.Sim().InsertModule(3, 16, 16);
    backplane.Sim().SetInputs(1, 0x21);
    backplane.Sim().SetFault(3, backplane::FaultCall::Read, true);
    backplane.Sim().SetFault(3, backplane::FaultCall::LatchHigh, true);
    struct Refused {
        TracedCall call;
        int slot;
        int diTotal;
        int doTotal;
    };
    const Refused cases[] = {
        {TracedCall::ReadDio, 2, 16, 16},      {TracedCall::ReadDio, 3, 16, 16},
        {TracedCall::ReadDio, 1, 0, 16},       {TracedCall::ReadDio, 1, 16, 33},
        {TracedCall::ReadDioLatch, 2, 16, 16}, {TracedCall::ReadDioLatch, 3, 16, 16},
        {TracedCall::ReadDioLatch, 1, 33, 16}, {TracedCall::ReadDioLatch, 1, 16, 0},
    };
    ScopedPort port;
    for (const Refused& refused : cases) {
        std::uint32_t di = 0xdead;
        std::uint32_t dout = 0xbeef;
        int result = refused.call == TracedCall::ReadDio
                         ? zel_ReadDIO(port.Get(), refused.slot, refused.diTotal, refused.doTotal, &di, &dout)
                         : zel_ReadDIOLatch(port.Get(), refused.slot, refused.diTotal, refused.doTotal, 1, &di, &dout);
        EXPECT_EQ(result, 0) << "slot " << refused.slot;
        EXPECT_EQ(di, 0xdeadu) << "slot " << refused.slot;
        EXPECT_EQ(dout, 0xbeefu) << "slot " << refused.slot;
    }

    std::vector<CallEvent> calls = backplane.Calls();
    ASSERT_EQ(calls.size(), std::size(cases) + 1);
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Refused& refused = cases[index];
        const CallEvent& event = calls[index + 1];
        EXPECT_EQ(event.call, refused.call) << "call " << index;
        EXPECT_FALSE(event.result) << "call " << index;
        EXPECT_EQ(event.slot, refused.slot) << "call " << index;
        EXPECT_EQ(event.diTotal, refused.diTotal) << "call " << index;
        EXPECT_EQ(event.doTotal, refused.doTotal) << "call " << index;
        EXPECT_EQ(event.latch, refused.call == TracedCall::ReadDioLatch ? 1 : 0) << "call " << index;
        EXPECT_EQ(event.diRead, 0u) << "call " << index;
        EXPECT_EQ(event.doRead, 0u) << "call " << index;
    }
    EXPECT_TRUE(InTimeOrder(calls));
}

// Writes refused by the slot's config or by a word wider than the total,
// each recorded once as made, failed, and the outputs left as they were.
TEST_F(CallTraceRings, RecordsEachRefusedWriteOnceWithItsArgumentsAndChangesNoOutput)
{
    // Slot 2 empty, slot 3 a module whose writes are faulted.
    for (int slot : {2, 3}) {
        if (backplane.Sim().Config(slot).HoldsModule())
            backplane.Sim().RemoveModule(slot);
    }
    backplane.Sim().InsertModule(3, 16, 16);
    backplane.Sim().SetFault(3, backplane::FaultCall::Write, true);
    struct Refused {
        int slot;
        int doTotal;
        std::uint32_t doWord;
    };
    const Refused cases[] = {{2, 16, 0x1}, {3, 16, 0x1}, {1, 0, 0x0}, {1, 33, 0x1}, {1, 4, 0x10}, {8, 16, 0x1}};
    ScopedPort port;
    for (const Refused& refused : cases)
        EXPECT_EQ(zel_WriteDO(port.Get(), refused.slot, refused.doTotal, refused.doWord), 0) << "slot " << refused.slot;

    EXPECT_EQ(backplane.Sim().Snapshot(1).levels.doWord, 0u);
    EXPECT_EQ(backplane.Sim().Snapshot(3).levels.doWord, 0u);
    std::vector<CallEvent> calls = backplane.Calls();
    ASSERT_EQ(calls.size(), std::size(cases) + 1);
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Refused& refused = cases[index];
        const CallEvent& event = calls[index + 1];
        EXPECT_EQ(event.call, TracedCall::WriteDo) << "call " << index;
        EXPECT_FALSE(event.result) << "call " << index;
        EXPECT_EQ(event.slot, refused.slot) << "call " << index;
        EXPECT_EQ(event.doTotal, refused.doTotal) << "call " << index;
        EXPECT_EQ(event.doWord, refused.doWord) << "call " << index;
    }
    EXPECT_TRUE(InTimeOrder(calls));
}

TEST_F(CallTraceRings, TimesAreNanosecondsOfTheMonotonicClock)
{
    ScopedPort port;
    std::uint64_t beforeFirst = MonotonicNs();
    zel_ClearDIOLatch(port.Get(), 1);
    std::uint64_t afterFirst = MonotonicNs();
    std::this_thread::sleep_for(50ms);
    std::uint64_t beforeSecond = MonotonicNs();
    zel_ClearDIOLatch(port.Get(), 1);
    std::uint64_t afterSecond = MonotonicNs();

    std::vector<CallEvent> calls = backplane.Calls();
    ASSERT_EQ(calls.size(), 3u);
    std::uint64_t between = calls[2].time - calls[1].time;
    // Within what the clock saw, give or take the rate's measuring error.
    EXPECT_GE(between, (beforeSecond - afterFirst) * 999 / 1000);
    EXPECT_LE(between, (afterSecond - beforeFirst) * 1001 / 1000);
}

TEST_F(CallTraceRings, CallsOfSeveralProcessesAndThreadsAreAllKeptInTimeOrder)
{
    constexpr int kProcesses = 3;
    constexpr int kThreads = 3;
    constexpr std::uint32_t kCalls = 200;
    static_assert(kCalls < backplane::kTraceRingCapacity, "each thread's calls fit its ring");
    backplane.Sim();

    // One call before the children and one after them: the merged trace must
    // put the children's calls in between.
    ScopedPort port;
    zel_ClearDIOLatch(port.Get(), 2);
    std::vector<pid_t> children;
    for (int process = 0; process < kProcesses; ++process) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::vector<std::thread> threads;
            for (int thread = 0; thread < kThreads; ++thread) {
                threads.emplace_back([] {
                    PortHandle own = uart_Open(L"");
                    for (std::uint32_t call = 0; call < kCalls; ++call)
                        zel_WriteDO(own, 1, 16, call);
                    uart_Close(own);
                });
            }
            for (std::thread& thread : threads)
                thread.join();
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children)
        Reap(child);
    zel_ClearDIOLatch(port.Get(), 3);

    backplane::TraceBatch trace = backplane::ReadWholeTrace(ImageOf(backplane));
    EXPECT_EQ(trace.dropped, 0u);
    EXPECT_TRUE(InTimeOrder(trace.events));
    ASSERT_GE(trace.events.size(), 2u);
    EXPECT_EQ(trace.events.front().slot, 0) << "the parent's open comes first";
    EXPECT_EQ(trace.events.back().slot, 3) << "the parent's last clear comes last";
    for (pid_t child : children) {
        std::vector<CallEvent> calls = CallsOf(trace.events, static_cast<std::uint32_t>(child));
        std::vector<std::uint32_t> threads;
        for (const CallEvent& event : calls)
            if (std::find(threads.begin(), threads.end(), event.tid) == threads.end())
                threads.push_back(event.tid);
        ASSERT_EQ(threads.size(), static_cast<std::size_t>(kThreads)) << "process " << child;
        for (std::uint32_t tid : threads) {
            std::vector<std::uint32_t> written;
            for (const CallEvent& event : calls)
                if (event.tid == tid && event.call == TracedCall::WriteDo)
                    written.push_back(event.doWord);
            ASSERT_EQ(written.size(), kCalls) << "thread " << tid;
            for (std::uint32_t call = 0; call < kCalls; ++call)
                ASSERT_EQ(written[call], call) << "thread " << tid;
        }
    }
}

// Records of two rings are merged by their time alone, so two of the same
// nanosecond come in the order of their rings, whichever was made first; a
// record and the call right after it, whose counter read is taken early and
// overlaps what comes before, often share one.
void WaitForTheClockToMoveOn(const backplane::TraceClock& clock)
{
    std::uint64_t now = backplane::TraceNanoseconds(clock);
    while (backplane::TraceNanoseconds(clock) == now) {
    }
}

TEST_F(CallTraceRings, TheLibraryAndTheProgramRecordingOnOneThreadUseRingsOfTheirOwn)
{
    // This program holds a copy of the trace code besides libzelsdk's.
    ScopedPort port;
    backplane::CallTrace programs(ImageOf(backplane));
    for (int slot = 1; slot <= 6; ++slot) {
        WaitForTheClockToMoveOn(ImageOf(backplane).clock);
        if (slot % 2 == 0)
            programs.Record(CallEvent{.time = programs.Now(), .call = TracedCall::ClearDioLatch, .slot = slot});
        else
            zel_ClearDIOLatch(port.Get(), slot);
    }

    std::vector<CallEvent> calls = backplane.Calls();
    ASSERT_EQ(calls.size(), 7u);
    for (int slot = 1; slot <= 6; ++slot)
        EXPECT_EQ(calls[static_cast<std::size_t>(slot)].slot, slot);
}

TEST_F(CallTraceRings, AFullRingDropsItsOldestAndSaysHowMany)
{
    ScopedPort port;
    backplane::TraceCursor cursor(ImageOf(backplane));
    auto clears = [&](int count, int first) {
        for (int call = 0; call < count; ++call)
            zel_ClearDIOLatch(port.Get(), first + call);
    };
    constexpr int kRoom = static_cast<int>(backplane::kTraceRingCapacity);

    clears(kRoom + 9, 0); // with the open, ten more than the ring holds
    backplane::TraceBatch first = cursor.ReadNew(false);
    EXPECT_EQ(first.dropped, 10u);
    ASSERT_EQ(first.events.size(), backplane::kTraceRingCapacity);
    EXPECT_EQ(first.events.front().slot, 9);
    EXPECT_EQ(first.events.back().slot, kRoom + 8);

    clears(5, 1000);
    backplane::TraceBatch roomy = cursor.ReadNew(false);
    EXPECT_EQ(roomy.dropped, 0u);
    ASSERT_EQ(roomy.events.size(), 5u);
    EXPECT_EQ(roomy.events.front().slot, 1000);

    clears(kRoom + 44, 2000);
    backplane::TraceBatch overrun = cursor.ReadNew(false);
    EXPECT_EQ(overrun.dropped, 44u);
    EXPECT_EQ(overrun.events.front().slot, 2044);
}

// A file kept over a reboot: the first program to map it in this boot,
// through the library or through the backplane's own code as zelsim does,
// starts its clock again and drops the earlier boot's calls.
enum class Mapper { Library, Backplane };

struct RebootCase {
    const char* name;
    Mapper mapper;
};

class CallTraceAfterReboot : public CallTraceRings, public ::testing::WithParamInterface<RebootCase> {};

TEST_P(CallTraceAfterReboot, TheClockStartsAgainAndTheEarlierBootsCallsGo)
{
    if (backplane::ThisBoot() == 0)
        GTEST_SKIP() << "the kernel's boot id cannot be read here";
    TraceOf(backplane).Record(CallEvent{.call = TracedCall::ClearDioLatch, .slot = 1});
    ASSERT_EQ(backplane.Calls().size(), 1u);
    // As the earlier boot left it: its counter and its clock had run on far
    // beyond where this boot's are now.
    backplane::TraceClock& clock = ImageOf(backplane).clock;
    clock.createdTicks += std::uint64_t{1} << 50;
    clock.createdNs += std::uint64_t{1} << 50;
    clock.boot = backplane::ThisBoot() + 1;

    if (GetParam().mapper == Mapper::Backplane) {
        backplane::FileError error;
        ASSERT_TRUE(backplane::Backplane::Open(backplane.Path(), error).has_value());
        EXPECT_EQ(clock.boot, backplane::ThisBoot()) << "started again by the mapping itself";
    }
    ScopedPort port;
    ASSERT_NE(port.Get(), nullptr);
    EXPECT_EQ(clock.boot, backplane::ThisBoot());
    std::vector<CallEvent> calls = backplane.Calls();
    ASSERT_EQ(calls.size(), 1u) << "only this boot's open is left";
    EXPECT_EQ(calls[0].call, TracedCall::Open);
    EXPECT_LT(calls[0].time, std::chrono::nanoseconds(10s).count()) << "counted from the clock's new start";
}

INSTANTIATE_TEST_SUITE_P(Mappers, CallTraceAfterReboot,
                         ::testing::Values(RebootCase{"TheLibrary", Mapper::Library},
                                           RebootCase{"TheBackplanesOwnCode", Mapper::Backplane}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CallTraceRings, ResetEmptiesEveryRingAndRecordingGoesOn)
{
    ScopedPort port;
    zel_ClearDIOLatch(port.Get(), 1);
    backplane.Sim().ResetToDefaultRack();

    backplane::TraceBatch emptied = backplane::ReadWholeTrace(ImageOf(backplane));
    EXPECT_TRUE(emptied.events.empty());
    EXPECT_EQ(emptied.dropped, 0u);
    zel_ClearDIOLatch(port.Get(), 2);
    std::vector<CallEvent> calls = backplane.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].slot, 2);
}

// Threads that each make a call, claiming a ring, and then hold on until
// told to end one by one.
class RingHolders {
public:
    explicit RingHolders(int count) : tids_(static_cast<std::size_t>(count))
    {
        for (int index = 0; index < count; ++index)
            threads_.emplace_back([this, index] { Hold(index); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_ == count; });
    }
    ~RingHolders()
    {
        {
            std::lock_guard lock(mutex_);
            endAll_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_)
            if (thread.joinable())
                thread.join();
    }

    // Ends the first holder and returns its thread id.
    std::uint32_t EndOne()
    {
        {
            std::lock_guard lock(mutex_);
            ending_ = 0;
        }
        changed_.notify_all();
        threads_[0].join();
        return tids_[0];
    }

private:
    void Hold(int index)
    {
        PortHandle port = uart_Open(L"");
        std::unique_lock lock(mutex_);
        tids_[static_cast<std::size_t>(index)] = ThisTid();
        ++started_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return endAll_ || ending_ == index; });
        lock.unlock();
        uart_Close(port);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    int ending_ = -1;
    bool endAll_ = false;
    std::vector<std::uint32_t> tids_;
    std::vector<std::thread> threads_;
};

// Makes one call on a thread of its own and returns that thread's id.
std::uint32_t CallOnNewThread()
{
    std::uint32_t tid = 0;
    std::thread([&] {
        tid = ThisTid();
        ScopedPort port;
    }).join();
    return tid;
}

std::uint64_t OverflowRecords(backplane::BackplaneImage& image)
{
    return backplane::Shared(image.trace.overflow.next).load();
}

bool RingOwnedBy(backplane::BackplaneImage& image, std::uint32_t tid)
{
    for (backplane::TraceRing& ring : image.trace.rings)
        if (static_cast<std::uint32_t>(backplane::Shared(ring.owner).load()) == tid)
            return true;
    return false;
}

TEST_F(CallTraceRings, AThreadThatFindsEveryRingTakenStillRecordsAndAnEndedThreadFreesItsRing)
{
    ScopedPort port; // this thread holds one ring
    RingHolders holders(static_cast<int>(backplane::kTraceRingCount) - 1);
    backplane::BackplaneImage& image = ImageOf(backplane);

    std::uint32_t crowdedOut = CallOnNewThread();
    EXPECT_EQ(OverflowRecords(image), 2u) << "its open and close went to the overflow ring";
    std::vector<CallEvent> calls = backplane.Calls();
    EXPECT_EQ(
        std::count_if(calls.begin(), calls.end(), [&](const CallEvent& event) { return event.tid == crowdedOut; }), 2);

    std::uint32_t ended = holders.EndOne();
    ASSERT_TRUE(ThreadIsGone(ended));
    std::uint32_t successor = CallOnNewThread();
    EXPECT_EQ(OverflowRecords(image), 2u) << "it found a ring of its own";
    EXPECT_TRUE(RingOwnedBy(image, successor));
    EXPECT_FALSE(RingOwnedBy(image, ended));
}

bool EveryRingHeld(backplane::BackplaneImage& image)
{
    return std::all_of(std::begin(image.trace.rings), std::end(image.trace.rings),
                       [](backplane::TraceRing& ring) { return backplane::Shared(ring.owner).load() != 0; });
}

// A process that has ended but is not reaped yet (a zombie) is gone for its
// ring: a thread that finds every ring held by such processes takes one
// over instead of recording in the overflow ring.
TEST_F(CallTraceRings, RingsOfEndedButUnreapedProcessesAreTakenOver)
{
    backplane::BackplaneImage& image = ImageOf(backplane);
    std::vector<pid_t> unreaped;
    while (!EveryRingHeld(image) && unreaped.size() < 2 * backplane::kTraceRingCount) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            uart_Close(uart_Open(L""));
            ::_exit(0);
        }
        unreaped.push_back(child);
        // Until it has ended, leaving it unreaped.
        siginfo_t ended{};
        ::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT);
    }
    bool full = EveryRingHeld(image);
    std::uint64_t overflowed = OverflowRecords(image);
    std::uint32_t successor = CallOnNewThread();
    bool ownRing = RingOwnedBy(image, successor);
    for (pid_t child : unreaped)
        Reap(child);
    ASSERT_TRUE(full) << "the ended processes never held every ring";
    EXPECT_TRUE(ownRing);
    EXPECT_EQ(OverflowRecords(image), overflowed) << "its calls went to the overflow ring";
}

TEST_F(CallTraceRings, AThreadOnTheOverflowRingTakesARingOnceOneIsFree)
{
    ScopedPort port; // this thread holds one ring
    RingHolders holders(static_cast<int>(backplane::kTraceRingCount) - 1);
    backplane::BackplaneImage& image = ImageOf(backplane);
    std::atomic<int> stage{0};
    auto awaitStage = [&stage](int wanted) {
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (stage.load() < wanted && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return stage.load() >= wanted;
    };
    std::uint32_t crowdedOut = 0;
    std::thread crowded([&] {
        crowdedOut = ThisTid();
        ScopedPort own; // its open goes to the overflow ring
        stage = 1;
        awaitStage(2);
        std::this_thread::sleep_for(std::chrono::nanoseconds(backplane::kRingRetryNs) + 20ms);
        zel_ClearDIOLatch(own.Get(), 1);
        stage = 3;
        awaitStage(4);
    });
    EXPECT_TRUE(awaitStage(1));
    std::uint64_t overflowed = OverflowRecords(image);
    EXPECT_TRUE(ThreadIsGone(holders.EndOne()));
    stage = 2;
    EXPECT_TRUE(awaitStage(3));
    EXPECT_TRUE(RingOwnedBy(image, crowdedOut));
    EXPECT_EQ(OverflowRecords(image), overflowed) << "its call went to the ring it took";
    stage = 4;
    crowded.join();
}

TEST_F(CallTraceRings, AHalfRecordLeftByAKilledWriterIsNeverShown)
{
    backplane.Sim();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PortHandle port = uart_Open(L"");
        zel_WriteDO(port, 1, 16, 0x1);
        zel_WriteDO(port, 1, 16, 0x2);
        (void)::write(ready[1], "r", 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);

    // What the child would leave if killed four stores into its next
    // record: its number and the first words of a write of 0x3, its ring's
    // next not moved.
    backplane::BackplaneImage& image = ImageOf(backplane);
    auto ring = std::find_if(std::begin(image.trace.rings), std::end(image.trace.rings), [&](backplane::TraceRing& r) {
        return static_cast<pid_t>(backplane::Shared(r.owner).load() & 0xffffffff) == child;
    });
    ASSERT_NE(ring, std::end(image.trace.rings));
    std::uint64_t next = backplane::Shared(ring->next).load();
    backplane::RingRecord& half = ring->records[next % backplane::kTraceRingCapacity];
    CallEvent third{.time = 1,
                    .pid = static_cast<std::uint32_t>(child),
                    .tid = static_cast<std::uint32_t>(child),
                    .call = TracedCall::WriteDo,
                    .result = true,
                    .slot = 1,
                    .doTotal = 16,
                    .doWord = 0x3};
    auto words = backplane::trace_record::PackRingWords(third, std::uint64_t{third.tid} << 32 | third.pid);
    backplane::Shared(half.seq).store(next + 1);
    for (int word = 0; word < 3; ++word)
        backplane::Shared(half.words[word]).store(words[static_cast<std::size_t>(word)]);
    ::kill(child, SIGKILL);
    Reap(child);

    std::vector<CallEvent> calls = CallsOf(backplane.Calls(), static_cast<std::uint32_t>(child));
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].doWord, 0x1u);
    EXPECT_EQ(calls[2].doWord, 0x2u);
}

TEST_F(CallTraceRings, WritersKilledAtRandomLeaveOnlyWholeRecords)
{
    backplane.Sim();
    std::minstd_rand random(7);
    std::vector<pid_t> children;
    for (int kill = 0; kill < 10; ++kill) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Each record's fields belong together: do_word is the top
            // channel of do_total, so a record mixed from two calls shows.
            PortHandle port = uart_Open(L"");
            for (std::uint32_t call = 0;; ++call) {
                int total = 1 + static_cast<int>(call % 16);
                zel_WriteDO(port, 1, total, std::uint32_t{1} << (total - 1));
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 3000));
        ::kill(child, SIGKILL);
        Reap(child);
        children.push_back(child);
    }

    std::vector<CallEvent> calls = backplane.Calls();
    for (pid_t child : children) {
        std::vector<CallEvent> own = CallsOf(calls, static_cast<std::uint32_t>(child));
        EXPECT_TRUE(InTimeOrder(own));
        for (const CallEvent& event : own) {
            if (event.call != TracedCall::WriteDo)
                continue;
            ASSERT_TRUE(event.doTotal >= 1 && event.doTotal <= 16 &&
                        event.doWord == std::uint32_t{1} << (event.doTotal - 1) && event.slot == 1 && event.result)
                << "a torn record: do_total " << event.doTotal << " do_word " << event.doWord;
        }
    }
}

TEST_F(CallTraceRings, AnOverflowRecordWithAFieldFromAnotherWriterIsSkipped)
{
    // Every ring held by a live thread, this one, so the records of a new
    // thread go to the overflow ring.
    backplane::BackplaneImage& image = ImageOf(backplane);
    for (backplane::TraceRing& ring : image.trace.rings)
        backplane::Shared(ring.owner).store(backplane::ClaimOfThisThread());
    std::thread([&] {
        backplane::CallTrace trace(image);
        for (int slot = 1; slot <= 3; ++slot)
            trace.Record(CallEvent{.time = trace.Now(), .call = TracedCall::ClearDioLatch, .slot = slot});
    }).join();
    ASSERT_EQ(OverflowRecords(image), 3u);

    // What a writer killed midway, or overtaken by a newer writer of the
    // same entry, leaves behind: one field tagged for another record.
    std::uint64_t& field = image.trace.overflow.records[1].fields[backplane::trace_record::kSlot];
    backplane::Shared(field).store(backplane::Shared(field).load() + (std::uint64_t{1} << 32));

    std::vector<CallEvent> calls = backplane.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].slot, 1);
    EXPECT_EQ(calls[1].slot, 3);
}

} // namespace

#if defined(__x86_64__)
// A deadline set a span ahead on the counter's clock (a watchdog's, a power
// cycle's off time) must not read back as earlier than the span: ticks
// counted from nanoseconds are cut down, and so are nanoseconds counted
// back from ticks.
TEST(TraceClockSpan, ADeadlineOfAtLeastASpanNeverReadsBackEarly)
{
    backplane::TraceClock clock{};
    clock.source = static_cast<std::uint32_t>(backplane::TraceClockSource::TimeStampCounter);
    clock.createdTicks = 1'000'000;
    // A counter of about 2.6 GHz, as the rate a calibration measures.
    clock.nsPerTickFixed = static_cast<std::uint64_t>(0.384615 * 4294967296.0);
    for (std::uint64_t span : {std::uint64_t{7}, std::uint64_t{1'000'000}, std::uint64_t{200'000'000}}) {
        for (std::uint64_t start = clock.createdTicks; start < clock.createdTicks + 1000; ++start) {
            std::uint64_t deadline = start + backplane::StampsOfAtLeastNanoseconds(clock, span);
            ASSERT_GE(backplane::StampNanoseconds(clock, deadline), backplane::StampNanoseconds(clock, start) + span)
                << "span " << span << " from tick " << start;
        }
    }
}
#endif
