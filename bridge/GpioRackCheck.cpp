/*
 * Compares the gpio slots of a rack with the hardware by opening each slot's chip and looking up
 * its line entries through one shared walk over both lists. The entry points keep nothing between
 * calls, so each sees the chips as they are when it runs. The line checks stop at their first
 * finding, while absent chips are gathered over all slots.
 */
#include "GpioRackCheck.h"

#include "GpioChip.h"

#include <gpiod.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

namespace bridge {

namespace {

// Which line an entry means: the chip's name and the line's offset where
// the chip is present, otherwise the chip and the entry as written.
using LineKey = std::pair<std::string, std::variant<unsigned, std::string>>;

struct LineUse {
    int slot;
    int fileLine;
};

// Each line entry of a slot, inputs first.
template <typename Visit>
void ForEachLine(const GpioSlot& gpio, Visit visit)
{
    for (const std::vector<GpioLineRef>* lines : {&gpio.diLines, &gpio.doLines}) {
        for (const GpioLineRef& ref : *lines)
            visit(ref);
    }
}

} // namespace

std::optional<tool::ConfigProblem> CheckGpioLines(const std::vector<RackFileSlot>& slots)
{
    std::map<LineKey, LineUse> used;
    for (const RackFileSlot& rackSlot : slots) {
        if (rackSlot.transport != Transport::Gpio)
            continue;
        // Stays open through the walk below, since the gpiod_line pointers belong to the chip.
        std::optional<GpioChip> chip = GpioChip::Open(rackSlot.gpio.chip);
        std::optional<tool::ConfigProblem> problem;
        ForEachLine(rackSlot.gpio, [&](const GpioLineRef& ref) {
            // The walk has no early exit, so later entries are skipped here and the first problem
            // is kept.
            if (problem)
                return;
            LineKey key{rackSlot.gpio.chip, ref.line};
            if (chip) {
                std::string why;
                gpiod_line* line = chip->Line(ref, why);
                if (line == nullptr) {
                    problem = tool::ConfigProblem{ref.fileLine, why};
                    return;
                }
                // With the chip open, different spellings meet in one key: offset 3 and the name
                // of that same line both become the chip's name and 3. Compared as written, they
                // would count as two lines.
                key = LineKey{chip->Name(), ::gpiod_line_offset(line)};
            }
            // emplace leaves an existing entry alone, so at is the earlier use, which the message
            // points back to.
            auto [at, inserted] = used.emplace(key, LineUse{rackSlot.slot, ref.fileLine});
            if (!inserted)
                problem = tool::ConfigProblem{ref.fileLine, "line " + ref.Text() + " of chip " + rackSlot.gpio.chip +
                                                                " is used already, in slot " +
                                                                std::to_string(at->second.slot) + " at line " +
                                                                std::to_string(at->second.fileLine)};
        });
        if (problem)
            return problem;
    }
    return std::nullopt;
}

std::vector<std::string> AbsentGpioChips(const std::vector<RackFileSlot>& slots)
{
    std::vector<std::string> absent;
    for (const RackFileSlot& rackSlot : slots) {
        if (rackSlot.transport != Transport::Gpio || GpioChip::Open(rackSlot.gpio.chip))
            continue;
        // Open has just failed here, so errno is read before other work can overwrite it.
        std::string why =
            errno == ENOENT ? "is not present" : std::string("cannot be opened (") + std::strerror(errno) + ")";
        absent.push_back("slot " + std::to_string(rackSlot.slot) + ": chip " + rackSlot.gpio.chip + " " + why +
                         ": its lines are not checked");
    }
    return absent;
}

std::optional<std::string> HeldGpioLine(const std::vector<RackFileSlot>& slots)
{
    for (const RackFileSlot& rackSlot : slots) {
        if (rackSlot.transport != Transport::Gpio)
            continue;
        std::optional<GpioChip> chip = GpioChip::Open(rackSlot.gpio.chip);
        if (!chip)
            continue;
        std::optional<std::string> held;
        ForEachLine(rackSlot.gpio, [&](const GpioLineRef& ref) {
            std::string why;
            gpiod_line* line = chip->Line(ref, why);
            // An entry that does not resolve is passed over, as CheckGpioLines reports it. The
            // used flag covers every holder, so a line this process had requested would count too.
            if (held || line == nullptr || !::gpiod_line_is_used(line))
                return;
            // libgpiod gives null for a holder without a name, which must not be added to a
            // string.
            const char* consumer = ::gpiod_line_consumer(line);
            held = "slot " + std::to_string(rackSlot.slot) + ": line " + ref.Text() + " of chip " + chip->Text() +
                   " is held by " + (consumer != nullptr ? consumer : "another program (it gave no name)");
        });
        if (held)
            return held;
    }
    return std::nullopt;
}

} // namespace bridge
