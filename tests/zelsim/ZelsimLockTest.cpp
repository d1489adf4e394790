// zelsim against a lock holder that never lets go: a process stopped (as by
// Ctrl-Z) while it holds the admin lock. Every change command must give up
// after a bounded wait, say why and change nothing, while the commands that
// only look go on working.

#include "TempBackplane.h"
#include "ZelsimProcess.h"

#include "AdminLock.h"
#include "Backplane.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// A child process that takes the admin lock of the backplane and stops
// itself, holding it until it is killed.
class StoppedLockHolder {
public:
    explicit StoppedLockHolder(const std::string& path)
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            backplane::FileError error;
            std::optional<backplane::Backplane> backplane = backplane::Backplane::Open(path, error);
            std::optional<backplane::AdminLock> lock = backplane ? backplane->LockAdmin() : std::nullopt;
            if (!lock)
                ::_exit(1);
            ::raise(SIGSTOP);
            ::_exit(0);
        }
        int status = 0;
        stopped_ = pid_ > 0 && ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
    }
    ~StoppedLockHolder() { LetGo(); }
    StoppedLockHolder(const StoppedLockHolder&) = delete;
    StoppedLockHolder& operator=(const StoppedLockHolder&) = delete;

    bool HoldsTheLock() const { return stopped_; }

    // Kills it, which drops its lock.
    void LetGo()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool stopped_ = false;
};

class ZelsimLock : public ::testing::Test {
protected:
    void SetUp() override { backplane.Sim(); }

    TempBackplane backplane;
};

TEST_F(ZelsimLock, EveryChangeGivesUpOnAStoppedHolderAndChangesNothing)
{
    StoppedLockHolder holder(backplane.Path());
    ASSERT_TRUE(holder.HoldsTheLock());
    std::string before = backplane.FileBytes();

    // All at once, so that the test waits out the patience only once.
    const std::vector<std::vector<std::string>> changes = {
        {"insert", "3", "8", "8"}, {"remove", "1"},         {"set-di", "1", "0x1"},       {"pulse-di", "1", "0x1"},
        {"loopback", "1", "on"},   {"fault", "open", "on"}, {"fault", "read", "1", "on"}, {"reset"},
    };
    std::vector<std::unique_ptr<ZelsimProcess>> running;
    for (const std::vector<std::string>& change : changes)
        running.push_back(std::make_unique<ZelsimProcess>(change));

    for (std::size_t i = 0; i < changes.size(); ++i) {
        ZelsimResult result = running[i]->Finish();
        EXPECT_EQ(result.exitCode, 1) << changes[i][0];
        EXPECT_EQ(result.err, "zelsim: backplane busy: another zelsim is changing it\n") << changes[i][0];
        EXPECT_EQ(result.out, "") << changes[i][0];
    }
    EXPECT_TRUE(backplane.FileBytes() == before);
}

TEST_F(ZelsimLock, LookingNeedsNoLock)
{
    StoppedLockHolder holder(backplane.Path());
    ASSERT_TRUE(holder.HoldsTheLock());

    for (const std::vector<std::string>& look :
         std::vector<std::vector<std::string>>{{"status"}, {"get", "1"}, {"trace"}}) {
        ZelsimResult result = RunZelsim(look);
        EXPECT_EQ(result.exitCode, 0) << look[0] << ": " << result.err;
    }
}

TEST_F(ZelsimLock, AChangeWaitsForAHolderThatLetsGo)
{
    StoppedLockHolder holder(backplane.Path());
    ASSERT_TRUE(holder.HoldsTheLock());

    ZelsimProcess change({"set-di", "1", "0x5"});
    ::poll(nullptr, 0, 300);
    holder.LetGo();
    ZelsimResult result = change.Finish();

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(backplane.Sim().Snapshot(1).levels.diWord, 0x5u);
}

} // namespace
