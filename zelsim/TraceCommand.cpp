#include "Interrupt.h"
#include "SlotFormat.h"
#include "ToolCommon.h"

#include "Die.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

namespace zelsim {

namespace {

struct Config {
    bool follow;
};

Config ParseConfig(const Subcommand& self, std::span<char*> args)
{
    Config config{false};
    for (const char* arg : args) {
        if (std::string_view(arg) == "--follow")
            config.follow = true;
        else if (arg[0] == '-')
            tool::DieBadInput("%s: unknown option '%s'", self.name, arg);
        else
            tool::DieBadInput("%s: unexpected argument '%s'", self.name, arg);
    }
    return config;
}

// A follower prints a record only once it is this old, so that the records
// of every ring made before it have been published and it can be printed in
// time order. A call publishes its record within the call, some ten
// nanoseconds after reading the time; only a writer stopped in between for
// longer publishes a record later, and that record is then printed as soon
// as it is seen.
constexpr std::uint64_t kSettleNanoseconds = 10'000'000;

// Where printing has got to in the trace.
class TracePrinter {
public:
    explicit TracePrinter(backplane::TraceCursor cursor) : cursor_(std::move(cursor)) {}

    // Prints the records made since the last look that have settled, oldest
    // first; a loss is printed as soon as it is seen.
    void PrintSettled()
    {
        std::uint64_t now = cursor_.Now();
        backplane::TraceBatch batch = cursor_.ReadNew(true);
        if (batch.dropped != 0)
            std::printf("%s\n", DroppedLine(batch.dropped).c_str());
        pending_.insert(pending_.end(), batch.events.begin(), batch.events.end());
        std::stable_sort(pending_.begin(), pending_.end(),
                         [](const backplane::CallEvent& a, const backplane::CallEvent& b) { return a.time < b.time; });
        auto settled = pending_.begin();
        while (settled != pending_.end() && settled->time + kSettleNanoseconds <= now)
            std::printf("%s\n", TraceLine(*settled++).c_str());
        pending_.erase(pending_.begin(), settled);
        std::fflush(stdout);
    }

private:
    backplane::TraceCursor cursor_;
    std::vector<backplane::CallEvent> pending_;
};

// Every record the trace holds, oldest first, then how many records full
// rings dropped; nothing of a trace read from a file cut short meanwhile.
void PrintWholeTrace(ToolBackplane& backplane)
{
    backplane::TraceBatch batch = backplane.Handle().WholeTrace();
    DieIfCutShort(backplane);
    for (const backplane::CallEvent& event : batch.events)
        std::printf("%s\n", TraceLine(event).c_str());
    if (batch.dropped != 0)
        std::printf("%s\n", DroppedLine(batch.dropped).c_str());
}

int Run(const Subcommand& self, std::span<char*> args)
{
    Config config = ParseConfig(self, args);
    ToolBackplane backplane;
    if (!config.follow) {
        PrintWholeTrace(backplane);
        return 0;
    }
    std::optional<TracePrinter> printer(std::in_place, backplane.Handle().Trace());
    return RunUntilInterrupted(std::chrono::milliseconds(100), [&backplane, &printer] {
        // A new file has a trace of its own, printed from its oldest record.
        if (backplane.FollowPath())
            printer.emplace(backplane.Handle().Trace());
        printer->PrintSettled();
        DieIfCutShort(backplane);
    });
}

} // namespace

static_assert(backplane::kCallsKeptPerThread == 256, "the help below gives the ring's capacity");

const Subcommand traceCommand{
    "trace",
    "[--follow]",
    nullptr,
    "the recorded calls, oldest first",
    "Prints the library calls recorded in the backplane, of every process and\n"
    "thread, in time order, one line of key=value pairs each: time (seconds since\n"
    "the backplane was created, or first used after a reboot) pid tid call (the C\n"
    "name) handle and, where they apply, slot di_total do_total latch do_word\n"
    "result di do. Each thread keeps its newest 256 calls; when older calls were\n"
    "dropped, a last line dropped=N says how many. With --follow, goes on\n"
    "printing new calls, a little behind so that they come in time order, until\n"
    "Ctrl-C; when the backplane file is removed or replaced, says so and goes on\n"
    "with the new one.\n",
    Run,
};

} // namespace zelsim
