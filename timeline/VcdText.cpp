/*
 * Turns a timeline into VCD text in one pass. VcdText gives each wire a code by its index, writes
 * the header, and hands the same codes and text to ChangeWriter, which appends the values.
 * ChangeWriter gathers a step's changes with Take and then writes them with Settle, so changes
 * must come in ascending order of step.
 */
#include "VcdText.h"

#include <charconv>

namespace timeline {

namespace {

// A wire's identifier code: printable ASCII from '!' to '~', in base 94.
std::string IdentifierCode(std::uint32_t wire)
{
    std::string code;
    // Lowest digit first: wire 93 is '~', wire 94 is '!' followed by '"'. The body runs once even
    // for 0, so wire 0 gets '!'.
    do {
        code += static_cast<char>('!' + wire % 94);
        wire /= 94;
    } while (wire != 0);
    return code;
}

void AppendStep(std::string& text, std::uint64_t step)
{
    // The largest 64-bit value has 20 digits, so the conversion fits and error needs no look.
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, step);
    text += '#';
    text.append(digits, end);
    text += '\n';
}

void AppendHeader(std::string& text, const Timeline& timeline, const std::vector<std::string>& codes,
                  const std::string& comment)
{
    text += "$comment " + comment + " $end\n";
    text += "$timescale 1 us $end\n";
    for (std::size_t wire = 0; wire < timeline.wires.size(); ++wire)
        text += "$var wire 1 " + codes[wire] + " " + timeline.wires[wire].name + " $end\n";
    text += "$enddefinitions $end\n";
}

// Writes the changes step by step, each wire's last value of a step alone,
// and only where it differs from what the wire showed before the step.
class ChangeWriter {
public:
    ChangeWriter(const Timeline& timeline, const std::vector<std::string>& codes, std::string& text)
        : codes_(codes), text_(text), shown_(timeline.wires.size()), pending_(timeline.wires.size(), 0)
    {
        for (std::size_t wire = 0; wire < timeline.wires.size(); ++wire)
            shown_[wire] = timeline.wires[wire].first;
    }

    void Write(const Timeline& timeline)
    {
        auto change = timeline.changes.begin();
        // The changes of step 0 make the first values.
        while (change != timeline.changes.end() && change->step == 0)
            Take(*change++);
        Settle(true);
        text_ += "#0\n$dumpvars\n";
        for (std::size_t wire = 0; wire < shown_.size(); ++wire)
            AppendValue(wire, shown_[wire]);
        text_ += "$end\n";
        std::uint64_t written = 0;
        while (change != timeline.changes.end()) {
            step_ = change->step;
            while (change != timeline.changes.end() && change->step == step_)
                Take(*change++);
            if (Settle(false))
                written = step_;
        }
        // A stamp alone stretches the file to lastStep; it is left out when the last stamp written
        // is already that step.
        if (timeline.lastStep > written)
            AppendStep(text_, timeline.lastStep);
    }

private:
    void Take(const WireChange& change)
    {
        // A wire goes on the list once per step, however often it changes; later values only
        // overwrite the pending one.
        if (pending_[change.wire] == 0)
            touched_.push_back(change.wire);
        pending_[change.wire] = change.value;
    }

    // The step's changes written (or, quietly, made the first values);
    // whether any was.
    bool Settle(bool quietly)
    {
        bool any = false;
        for (std::uint32_t wire : touched_) {
            char value = pending_[wire];
            pending_[wire] = 0;
            // A wire that goes from 0 to 1 and back within a step ends where it was and writes
            // nothing.
            if (value == shown_[wire])
                continue;
            shown_[wire] = value;
            if (quietly)
                continue;
            // The stamp waits for the first real change, so a step without one leaves no bare
            // stamp.
            if (!any)
                AppendStep(text_, step_);
            any = true;
            AppendValue(wire, value);
        }
        touched_.clear();
        return any;
    }

    void AppendValue(std::size_t wire, char value)
    {
        text_ += value;
        text_ += codes_[wire];
        text_ += '\n';
    }

    // Held by reference, so the codes and the text must outlive the writer.
    const std::vector<std::string>& codes_;
    std::string& text_;
    std::vector<char> shown_;
    std::vector<char> pending_; // 0 for none
    std::vector<std::uint32_t> touched_;
    std::uint64_t step_ = 0;
};

} // namespace

std::string VcdText(const Timeline& timeline, const std::string& headerComment)
{
    std::vector<std::string> codes;
    codes.reserve(timeline.wires.size());
    for (std::uint32_t wire = 0; wire < timeline.wires.size(); ++wire)
        codes.push_back(IdentifierCode(wire));
    std::string text;
    // Only an estimate to spare reallocations; a longer text still grows as needed.
    text.reserve(256 + timeline.wires.size() * 40 + timeline.changes.size() * 8);
    AppendHeader(text, timeline, codes, headerComment);
    ChangeWriter(timeline, codes, text).Write(timeline);
    return text;
}

} // namespace timeline
