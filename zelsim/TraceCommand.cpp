#include "Interrupt.h"
#include "SlotFormat.h"
#include "ToolCommon.h"
#include "TraceEntries.h"

#include "BackplanePath.h"
#include "Diagram.h"
#include "Die.h"
#include "ReportFile.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelsim {

namespace {

struct Config {
    bool follow = false;
    // The timing diagram's file, its slots (none for every slot in use)
    // and how many seconds up to now it shows (nullopt for the whole trace).
    std::optional<std::string> vcdPath;
    std::vector<int> slots;
    std::optional<double> sinceSeconds;
};

// A number of seconds above 0: "2", "0.5".
double ParseSeconds(const Subcommand& self, const char* text)
{
    double seconds = 0;
    std::string_view view(text);
    auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), seconds);
    if (error != std::errc() || end != view.data() + view.size() || !std::isfinite(seconds) || seconds <= 0)
        tool::DieBadInput("%s: --since '%s' is not a number of seconds above 0", self.name, text);
    return seconds;
}

// The value of the option at args[at], which is the next argument.
const char* OptionValue(const Subcommand& self, std::span<char*> args, std::size_t& at, const char* what)
{
    if (at + 1 == args.size())
        tool::DieBadInput("%s: %s needs %s", self.name, args[at], what);
    return args[++at];
}

Config ParseConfig(const Subcommand& self, std::span<char*> args)
{
    Config config;
    for (std::size_t at = 0; at < args.size(); ++at) {
        std::string_view arg(args[at]);
        if (arg == "--follow")
            config.follow = true;
        else if (arg == "--vcd")
            config.vcdPath = OptionValue(self, args, at, "FILE");
        else if (arg == "--slot")
            config.slots.push_back(ParseSlot(self, OptionValue(self, args, at, "N")));
        else if (arg == "--since")
            config.sinceSeconds = ParseSeconds(self, OptionValue(self, args, at, "SECONDS"));
        else if (arg[0] == '-')
            tool::DieBadInput("%s: unknown option '%s'", self.name, args[at]);
        else
            tool::DieBadInput("%s: unexpected argument '%s'", self.name, args[at]);
    }
    if (!config.vcdPath && (!config.slots.empty() || config.sinceSeconds))
        tool::DieBadInput("%s: --slot and --since go with --vcd FILE", self.name);
    if (config.vcdPath && config.follow)
        tool::DieBadInput("%s: --vcd does not go with --follow: a diagram is of the trace as it stands", self.name);
    std::sort(config.slots.begin(), config.slots.end());
    config.slots.erase(std::unique(config.slots.begin(), config.slots.end()), config.slots.end());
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

// The window of a diagram: the last seconds given up to now, or the whole
// trace from its oldest record.
timeline::DiagramWindow DiagramWindowOf(const Config& config, const backplane::TraceBatch& trace, std::uint64_t now)
{
    timeline::DiagramWindow window{now, now, config.slots, {}};
    if (config.sinceSeconds) {
        double since = *config.sinceSeconds * 1e9;
        window.start = since >= static_cast<double>(now) ? 0 : now - static_cast<std::uint64_t>(since);
        return window;
    }
    if (!trace.events.empty())
        window.start = std::min(window.start, trace.events.front().time);
    if (!trace.changes.empty())
        window.start = std::min(window.start, trace.changes.front().time);
    return window;
}

// The file is checked before the backplane is read: one that cannot be
// written, or that is the backplane file, is bad input.
void WriteDiagram(const Config& config, ToolBackplane& backplane)
{
    std::string problem;
    std::optional<scenario::ReportFile> file =
        scenario::ReportFile::Open(*config.vcdPath, {}, backplane.Path(), problem);
    if (!file)
        tool::DieBadInput("trace: --vcd %s: %s", config.vcdPath->c_str(), problem.c_str());
    backplane::TraceBatch trace = backplane.Handle().WholeTrace();
    timeline::RackNow now = timeline::SnapshotOfRack(backplane.Slots());
    timeline::DiagramWindow window = DiagramWindowOf(config, trace, backplane.Handle().Trace().Now());
    DieIfCutShort(backplane);
    if (std::optional<std::string> failed = file->Write(timeline::DiagramVcd(trace, now, window)))
        tool::DieFailure("trace: %s", failed->c_str());
}

int Run(const Subcommand& self, std::span<char*> args)
{
    Config config = ParseConfig(self, args);
    ToolBackplane backplane;
    if (config.vcdPath) {
        WriteDiagram(config, backplane);
        return 0;
    }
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
    "--vcd FILE [--slot N]... [--since SECONDS]",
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
    "one.\n"
    "With --vcd FILE, writes the trace as a timing diagram instead (a VCD file\n"
    "for GTKWave or PulseView, 1 us steps, time 0 at the oldest record): a wire\n"
    "per channel of each slot that holds a module or had one (slot1_di3,\n"
    "slot1_do1; x where no module was), or of each --slot N given, at the\n"
    "levels the records show; a pulse_di 1 us wide; and a wire per program\n"
    "that wrote to those slots (pumpctl_4711), pulsed at each write. --since\n"
    "SECONDS keeps the last SECONDS seconds up to now. A FILE that cannot be\n"
    "written or is the backplane file is bad input (exit 2).\n",
    Run,
};

} // namespace zelsim
