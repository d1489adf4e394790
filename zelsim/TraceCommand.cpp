#include "Interrupt.h"
#include "SlotFormat.h"
#include "ToolCommon.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>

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
            DieBadInput("%s: unknown option '%s'", self.name, arg);
        else
            DieBadInput("%s: unexpected argument '%s'", self.name, arg);
    }
    return config;
}

// A record still missing this long after it was numbered was torn by a
// writer that died; a follower moves past it.
constexpr std::chrono::seconds kTornAfter{1};

// Where printing has got to in the ring.
class TracePrinter {
public:
    explicit TracePrinter(zelsdk::CallTrace trace) : trace_(trace), next_(trace.First()) {}

    // Prints the records not printed yet, oldest first. Records that are not
    // complete are skipped, but when following, one that may still be being
    // written is waited for (on the next call) for a little while.
    void PrintNew(bool following)
    {
        next_ = std::max(next_, trace_.First());
        while (next_ < trace_.End()) {
            if (std::optional<zelsdk::CallEvent> event = trace_.Read(next_)) {
                std::printf("%s\n", TraceLine(*event).c_str());
                ++next_;
            } else if (next_ < trace_.First()) {
                next_ = trace_.First(); // overwritten while we looked
            } else if (!following || GaveUpWaiting()) {
                ++next_;
            } else {
                break;
            }
        }
        std::fflush(stdout);
    }

private:
    using Clock = std::chrono::steady_clock;

    bool GaveUpWaiting()
    {
        if (waitingFor_ != next_) {
            waitingFor_ = next_;
            waitingSince_ = Clock::now();
            return false;
        }
        return Clock::now() - waitingSince_ >= kTornAfter;
    }

    zelsdk::CallTrace trace_;
    std::uint64_t next_;
    std::uint64_t waitingFor_ = ~std::uint64_t{0};
    Clock::time_point waitingSince_;
};

int Run(const Subcommand& self, std::span<char*> args)
{
    Config config = ParseConfig(self, args);
    ToolBackplane backplane;
    std::optional<TracePrinter> printer(std::in_place, backplane.Trace());
    if (!config.follow) {
        printer->PrintNew(false);
        return 0;
    }
    return RunUntilInterrupted(std::chrono::milliseconds(100), [&backplane, &printer] {
        // A new file has a trace of its own, printed from its oldest record.
        if (backplane.FollowPath())
            printer.emplace(backplane.Trace());
        printer->PrintNew(true);
        DieIfCutShort(backplane);
    });
}

} // namespace

const Subcommand traceCommand{
    "trace",
    "[--follow]",
    nullptr,
    "the recorded calls, oldest first",
    "Prints the library calls recorded in the backplane, oldest first, one line of\n"
    "key=value pairs each: seq pid call (the C name) handle and, where they apply,\n"
    "slot di_total do_total latch do_word result di do. The newest 1024 calls are\n"
    "kept. With --follow, goes on printing new calls until Ctrl-C; when the\n"
    "backplane file is removed or replaced, says so and goes on with the new one.\n",
    Run,
};

} // namespace zelsim
