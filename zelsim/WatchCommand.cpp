#include "Interrupt.h"
#include "SlotFormat.h"
#include "ToolCommon.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace zelsim {

namespace {

constexpr std::ptrdiff_t kRecentCalls = 10;

void PrintRecentCalls(const zelsdk::Backplane& backplane)
{
    std::printf("\nrecent calls\n");
    std::vector<zelsdk::CallEvent> events = backplane.WholeTrace().events;
    for (auto event = events.end() - std::min<std::ptrdiff_t>(std::ssize(events), kRecentCalls); event != events.end();
         ++event)
        std::printf("%s\n", TraceLine(*event).c_str());
}

int Run(const Subcommand& self, std::span<char*> args)
{
    ExpectArguments(self, args, {});
    ToolBackplane backplane;
    // Shown under every frame from then on: on stderr alone it would be
    // wiped by the next one.
    std::optional<std::string> lastFollowed;
    return RunUntilInterrupted(std::chrono::milliseconds(250), [&backplane, &lastFollowed] {
        if (std::optional<std::string> followed = backplane.FollowPath())
            lastFollowed = followed;
        // Home the cursor and clear the screen, then draw the frame.
        std::printf("\033[H\033[2J");
        PrintStatus(stdout, backplane);
        PrintRecentCalls(backplane.Handle());
        if (lastFollowed)
            std::printf("\n%s\n", lastFollowed->c_str());
        DieIfCutShort(backplane);
    });
}

} // namespace

const Subcommand watchCommand{
    "watch",
    "",
    nullptr,
    "a live view of status and trace",
    "Shows the status table and the most recent calls, redrawn live until Ctrl-C.\n"
    "When the backplane file is removed or replaced, says so and shows the new one.\n",
    Run,
};

} // namespace zelsim
