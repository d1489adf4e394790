#include "Interrupt.h"
#include "SlotFormat.h"
#include "ToolCommon.h"

#include "TraceCursor.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <vector>

namespace zelsim {

namespace {

constexpr std::ptrdiff_t kRecentCalls = 10;

void PrintRecentCalls(zelsdk::CallTrace& trace)
{
    std::printf("\nrecent calls\n");
    std::vector<zelsdk::CallEvent> events = zelsdk::ReadWholeTrace(trace.Image()).events;
    for (auto event = events.end() - std::min<std::ptrdiff_t>(std::ssize(events), kRecentCalls); event != events.end();
         ++event)
        std::printf("%s\n", TraceLine(*event).c_str());
}

int Run(const Subcommand& self, std::span<char*> args)
{
    ExpectArguments(self, args, {});
    ToolBackplane backplane;
    zelsdk::CallTrace trace = backplane.Trace();
    StopOnInterrupt();
    while (!Interrupted()) {
        // Home the cursor and clear the screen, then draw the frame.
        std::printf("\033[H\033[2J");
        PrintStatus(stdout, backplane);
        PrintRecentCalls(trace);
        std::fflush(stdout);
        PauseMilliseconds(250);
    }
    return 0;
}

} // namespace

const Subcommand watchCommand{
    "watch",
    "",
    nullptr,
    "a live view of status and trace",
    "Shows the status table and the most recent calls, redrawn live until Ctrl-C.\n",
    Run,
};

} // namespace zelsim
