/*
 * Words the backplane's call trace and a program's output as short text for a failure report.
 * CallsOnSlot filters the trace, has TimeFrom and CallText word each call it keeps, and folds a
 * call into the line before when their texts match. It and LastLines both keep the newest lines up
 * to a fixed limit, and what they return is empty or ends in a newline.
 */
#include "TraceExcerpt.h"

#include "WordText.h"

#include <cstdio>
#include <deque>

namespace scenario {

namespace {

// The times are unsigned nanoseconds, so time must not be before since or the difference wraps;
// CallsOnSlot skips such events first. 12345000 ns after since gives "+0.012345 s".
std::string TimeFrom(std::uint64_t time, std::uint64_t since)
{
    char text[32];
    std::snprintf(text, sizeof text, "+%.6f s", static_cast<double>(time - since) / 1e9);
    return text;
}

// Everything of the call but its time.
std::string CallText(const backplane::CallEvent& event)
{
    std::string line = "pid=" + std::to_string(event.pid) + " " + backplane::TracedCallName(event.call) +
                       " slot=" + std::to_string(event.slot);
    switch (event.call) {
    case backplane::TracedCall::ReadDioLatch:
        line += " latch=" + std::to_string(event.latch);
        [[fallthrough]];
    case backplane::TracedCall::ReadDio:
        line += " di_total=" + std::to_string(event.diTotal) + " do_total=" + std::to_string(event.doTotal);
        break;
    case backplane::TracedCall::WriteDo:
        line += " do_total=" + std::to_string(event.doTotal) + " do_word=" + HexWord(event.doWord);
        break;
    default:
        break;
    }
    line += " result=" + std::to_string(event.result ? 1 : 0);
    bool read = event.call == backplane::TracedCall::ReadDio || event.call == backplane::TracedCall::ReadDioLatch;
    // The words read are shown for a read that succeeded; a failed one ends at result=0.
    if (read && event.result)
        line += " di=" + HexWord(event.diRead) + " do=" + HexWord(event.doRead);
    return line;
}

} // namespace

// A call as the excerpt shows it: its time, and the rest, which a run of
// the same call repeated (a program polling) shares.
struct ShownCall {
    std::string time;
    std::string call;
    std::size_t repeats = 1;
};

std::string CallsOnSlot(const backplane::Backplane& backplane, std::optional<int> slot, std::uint64_t since,
                        std::optional<pid_t> pid)
{
    std::deque<ShownCall> calls;
    for (const backplane::CallEvent& event : backplane.WholeTrace().events) {
        if (event.time < since || (slot && event.slot != *slot) ||
            (pid && event.pid != static_cast<std::uint32_t>(*pid)))
            continue;
        ShownCall shown{TimeFrom(event.time, since), CallText(event)};
        // Only neighbours are compared, without their times: calls A A B A give three lines, the
        // first "2 times in a row". The text holds the words read, so a poll that sees an input
        // change starts a new line.
        if (!calls.empty() && calls.back().call == shown.call) {
            ++calls.back().repeats;
            continue;
        }
        calls.push_back(shown);
        // A run counts as one line however often it repeated.
        if (calls.size() > kCallsShown)
            calls.pop_front();
    }
    std::string text;
    for (const ShownCall& shown : calls) {
        text += shown.time + " " + shown.call;
        if (shown.repeats > 1)
            text += " (" + std::to_string(shown.repeats) + " times in a row)";
        text += "\n";
    }
    return text;
}

std::string LastLines(const std::string& text)
{
    // A newline at the very end closes the last line and must not count as one more.
    std::size_t start = text.size();
    if (start > 0 && text[start - 1] == '\n')
        --start;
    for (std::size_t lines = 0; start > 0; --start) {
        if (text[start - 1] == '\n' && ++lines == kOutputLinesShown)
            break;
    }
    std::string tail = text.substr(start);
    if (!tail.empty() && tail.back() != '\n')
        tail += '\n';
    return tail;
}

} // namespace scenario
