// Clears and latch reads while another process writes a loopback module,
// whose looped inputs change with their outputs in the same change. A change
// latches its edges whole and a clear empties them whole, so at every
// moment the inputs' latches equal the outputs' latches; a clear that could
// fall between the two halves of a change, or a read that could take the two
// halves at different moments, would show them apart.
//
// Bounded by its round count.

#include "ScopedPort.h"
#include "TempBackplane.h"

#include "zelsdk.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>

namespace {

constexpr int kLoopbackSlot = 2; // 32 DI / 32 DO in loopback in the default rack
constexpr int kRounds = 100000;

// A child process writing words whose every bit changes to the loopback
// slot until it is finished; killed if the test ends before that.
class LoopbackWriter {
public:
    LoopbackWriter()
    {
        void* memory = mmap(nullptr, sizeof(Flags), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        flags_ = new (memory) Flags;
        pid_ = fork();
        if (pid_ == 0)
            WriteUntilStopped();
    }

    ~LoopbackWriter()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (flags_ != nullptr)
            munmap(flags_, sizeof(Flags));
    }

    bool Started()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (pid_ > 0 && !flags_->writing.load() && std::chrono::steady_clock::now() < deadline)
            sched_yield();
        return pid_ > 0 && flags_->writing.load();
    }

    // Stops the writer; whether every write it made succeeded.
    bool Finish()
    {
        flags_->stop.store(true);
        int status = 0;
        bool exited = waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    struct Flags {
        std::atomic<bool> writing{false};
        std::atomic<bool> stop{false};
    };

    [[noreturn]] void WriteUntilStopped()
    {
        PortHandle port = uart_Open(L"");
        if (port == nullptr)
            _exit(3);
        std::uint32_t word = 0x0000ffff;
        flags_->writing.store(true);
        while (!flags_->stop.load(std::memory_order_relaxed)) {
            if (zel_WriteDO(port, kLoopbackSlot, 32, word) == 0)
                _exit(4);
            word = ~word;
        }
        uart_Close(port);
        _exit(0);
    }

    Flags* flags_ = nullptr;
    pid_t pid_ = -1;
};

TEST(LatchClearStress, LoopbackInputsAndOutputsAreLatchedAndClearedTogether)
{
    TempBackplane backplane;
    LoopbackWriter writer;
    ASSERT_TRUE(writer.Started());

    ScopedPort port;
    int apart = 0;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_NE(zel_ClearDIOLatch(port.Get(), kLoopbackSlot), 0);
        for (int latch : {1, 0}) {
            std::uint32_t di = 0;
            std::uint32_t dout = 0;
            ASSERT_NE(zel_ReadDIOLatch(port.Get(), kLoopbackSlot, 32, 32, latch, &di, &dout), 0);
            apart += di != dout ? 1 : 0;
        }
    }
    EXPECT_TRUE(writer.Finish()) << "a write of the writer failed";
    EXPECT_EQ(apart, 0) << "reads in " << kRounds << " rounds found the inputs' latches apart from the outputs'";
}

} // namespace
