#include "Interrupt.h"
#include "SlotFormat.h"
#include "ToolCommon.h"
#include "TraceEntries.h"

#include "Die.h"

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

// A follower prints a record, a call's or a change's, only once it is this
// old, so that the records of every ring made before it have been published
// and it can be printed in time order. A call publishes its record within
// the call, some ten nanoseconds after reading the time, and a change right
// after it is made; only a writer stopped in between for longer publishes a
// record later, and that record is then printed as soon as it is seen, as
// is a GPIO edge whose record bears the time the kernel saw it at.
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
        MergeEntries(pending_, TraceEntries(batch));
        auto settled = pending_.begin();
        while (settled != pending_.end() && settled->time + kSettleNanoseconds <= now)
            std::printf("%s\n", (settled++)->line.c_str());
        pending_.erase(pending_.begin(), settled);
        std::fflush(stdout);
    }

private:
    backplane::TraceCursor cursor_;
    std::vector<TraceEntry> pending_;
};

// Every record the trace holds, oldest first, then how many records full
// rings dropped; nothing of a trace read from a file cut short meanwhile.
void PrintWholeTrace(ToolBackplane& backplane)
{
    backplane::TraceBatch batch = backplane.Handle().WholeTrace();
    DieIfCutShort(backplane);
    for (const TraceEntry& entry : TraceEntries(batch))
        std::printf("%s\n", entry.line.c_str());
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
    "the recorded calls and changes, oldest first",
    "Prints the library calls recorded in the backplane, of every process and\n"
    "thread, and the changes of the rack that programs made, in time order, one\n"
    "line of key=value pairs each: time (seconds since the backplane was created,\n"
    "or first used after a reboot) pid tid, then for a call: call (the C name)\n"
    "handle and, where they apply, slot di_total do_total latch do_word result di\n"
    "do; for a change: event (set_di pulse_di insert remove loopback fault\n"
    "open_fault reset write_do clear_latches device_levels device_write link_down\n"
    "link_up) source (zelsim serve zelbridge zelmqtt run other) slot and what it\n"
    "set, and client=ADDR:PORT for a Modbus client's. Each thread keeps its newest\n"
    "256 records, calls and changes together; when older ones were dropped, a\n"
    "last line dropped=N says how many. With --follow, goes on printing new\n"
    "records, a little behind so that they come in time order, until Ctrl-C; when\n"
    "the backplane file is removed or replaced, says so and goes on with the new\n"
    "one.\n",
    Run,
};

} // namespace zelsim
