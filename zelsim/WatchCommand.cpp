#include "Interrupt.h"
#include "SlotFormat.h"
#include "ToolCommon.h"
#include "TraceEntries.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace zelsim {

namespace {

constexpr std::ptrdiff_t kRecentEntries = 10;

void PrintRecentEntries(const backplane::Backplane& backplane)
{
    std::printf("\nrecent calls and changes\n");
    std::vector<TraceEntry> entries = TraceEntries(backplane.WholeTrace());
    for (auto entry = entries.end() - std::min<std::ptrdiff_t>(std::ssize(entries), kRecentEntries);
         entry != entries.end(); ++entry)
        std::printf("%s\n", entry->line.c_str());
}

// On a terminal each frame replaces the last: home the cursor and clear
// the screen. In a pipe or a file those codes would be noise, so frames
// follow one another there, each after the first set off by a line "--".
class FrameStart {
public:
    FrameStart() : terminal_(::isatty(STDOUT_FILENO) == 1) {}

    void Print()
    {
        if (terminal_)
            std::printf("\033[H\033[2J");
        else if (!first_)
            std::printf("--\n");
        first_ = false;
    }

private:
    bool terminal_;
    bool first_ = true;
};

int Run(const Subcommand& self, std::span<char*> args)
{
    ExpectArguments(self, args, {});
    ToolBackplane backplane;
    FrameStart frameStart;
    // Shown under every frame from then on: on stderr alone it would be
    // wiped by the next one.
    std::optional<std::string> lastFollowed;
    return RunUntilInterrupted(std::chrono::milliseconds(250), [&backplane, &lastFollowed, &frameStart] {
        if (std::optional<std::string> followed = backplane.FollowPath())
            lastFollowed = followed;
        frameStart.Print();
        PrintStatus(stdout, backplane);
        PrintRecentEntries(backplane.Handle());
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
    "Shows the status table and the most recent calls and changes (as zelsim\n"
    "trace prints them), redrawn live until Ctrl-C.\n"
    "Into a pipe or a file, the frames follow one another, each after the first\n"
    "set off by a line \"--\", without the codes that clear a terminal.\n"
    "When the backplane file is removed or replaced, says so and shows the new one.\n",
    Run,
};

} // namespace zelsim
