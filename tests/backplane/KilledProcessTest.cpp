// A process killed in the middle of using the backplane leaves nothing
// held: the calls of the others go on, and so do zelsim's changes.

#include "CoreAccess.h"
#include "HoldingChild.h"
#include "ScopedPort.h"
#include "TempBackplane.h"
#include "ZelsimProcess.h"

#include "AdminLock.h"
#include "BackplaneFile.h"
#include "zelsdk.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace {

// The tests share one temporary backplane. In each, a process dies or a cut-short reset is staged,
// and then this process or a fresh zelsim has to get its work done on the same file.
class KilledProcess : public ::testing::Test {
protected:
    void SetUp() override { backplane.Sim(); }

    // SIGKILL cannot be caught, so the child runs no destructor or exit handler. Waiting for it
    // means it is gone, and can write nothing more, before the caller checks anything.
    static void Kill(pid_t child)
    {
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
    }

    TempBackplane backplane;
};

TEST_F(KilledProcess, CallerKilledMidStreamLeavesTheBackplaneUsable)
{
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PortHandle port = uart_Open(L"");
        // The word alternates between 0 and 0xffff, and the loop has no exit, so the child never
        // returns into the test framework.
        for (std::uint32_t word = 0;; word ^= 0xffff)
            zel_WriteDO(port, 1, 16, word);
    }
    // Let it get well into its calls, wherever the kill then lands.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The count comes from the trace in the shared image, so the parent sees the child's calls.
    // Running out of time does not fail the test; the kill just comes earlier.
    while (CallsMade(backplane) < 10000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    Kill(child);

    ScopedPort port;
    std::uint32_t di = 0;
    std::uint32_t dout = 0;
    ASSERT_NE(port.Get(), nullptr);
    // 0x1234 is neither of the child's two words, so reading it back proves that this write
    // landed.
    EXPECT_NE(zel_WriteDO(port.Get(), 1, 16, 0x1234), 0);
    EXPECT_NE(zel_ReadDIO(port.Get(), 1, 16, 16, &di, &dout), 0);
    EXPECT_EQ(dout, 0x1234u);
    std::vector<backplane::CallEvent> calls = backplane.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().call, backplane::TracedCall::ReadDio);
    // The newest event must be this process's read, not one the dead child left.
    EXPECT_EQ(calls.back().pid, static_cast<std::uint32_t>(::getpid()));
}

TEST_F(KilledProcess, ZelsimChangesGoOnAfterTheLockHolderIsKilled)
{
    HoldingChild holder([&](const HoldingChild::Hold& hold) {
        // What a zelsim killed in the middle of a change leaves: the lock taken.
        backplane::FileError error;
        std::optional<backplane::BackplaneFile> file = backplane::OpenBackplaneFile(backplane.Path(), error);
        // The lock is taken on the descriptor that file owns, so file is declared first and
        // destroyed last. If the open fails, false is reported.
        std::optional<backplane::AdminLock> lock = file ? backplane::AdminLock::Acquire(file->fd.Get()) : std::nullopt;
        hold.Report(lock.has_value());
    });
    holder.Kill();
    // Without a lock really taken, the insert below would prove nothing.
    ASSERT_TRUE(holder.Holds());

    ZelsimResult result = RunZelsim({"insert", "3", "4", "4"});

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(backplane.Sim().Snapshot(3).config.present);
}

// A reset whose zelsim was killed midway, as the next zelsim finds it.
void MarkResetCutShort(TempBackplane& backplane)
{
    backplane::Shared(ImageOf(backplane).header.resetPending).store(1);
}

TEST_F(KilledProcess, AResetCutShortIsNotFinishedWhileABridgeKeepsSlots)
{
    MarkResetCutShort(backplane);
    // The module in slot 3 is the witness: still present while the reset is held off, gone once it
    // is finished.
    backplane.Sim().InsertModule(3, 8, 8);
    {
        // The claim carries this process's pid, which the refusal must name, and lasts until the
        // inner block ends, before the second status runs.
        std::optional<backplane::ServiceClaim> bridge =
            backplane.Handle().ClaimService(backplane::ServiceKind::Bridge, static_cast<std::uint32_t>(::getpid()));
        ASSERT_TRUE(bridge.has_value());
        ZelsimResult refused = RunZelsim({"status"});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find("zelbridge pid " + std::to_string(::getpid())), std::string::npos) << refused.err;
        EXPECT_TRUE(backplane.Sim().Config(3).present) << "the reset went on under the bridge";
    }
    ZelsimResult finished = RunZelsim({"status"});
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    EXPECT_NE(finished.err.find("finishing a reset that was cut short"), std::string::npos);
    EXPECT_FALSE(backplane.Sim().Config(3).present);
}

} // namespace
