#include "SlotStart.h"

#include <algorithm>
#include <bit>
#include <optional>

namespace timeline {

namespace {

using backplane::ChangeKind;

// The highest channel high in the word, 0 for none.
int HighestChannel(std::uint32_t word)
{
    return static_cast<int>(std::bit_width(word));
}

struct Module {
    bool present = false;
    std::optional<backplane::ModuleArgument> channels; // unknown for a module the trace never saw put in
};

} // namespace

SlotStart SlotStartOf(int slot, const std::vector<DiagramRecord>& records, const backplane::SlotSnapshot& now,
                      const DiagramWindow& window)
{
    std::optional<std::uint64_t> lastBefore;
    std::optional<std::uint64_t> firstIn;
    std::optional<Module> moduleBefore;  // as the last insert or remove before the window left it
    std::optional<Module> moduleAtStart; // as the first one in the window found it
    std::optional<backplane::ModuleArgument> lastInserted;
    int diWires = 0;
    int doWires = 0;
    for (const DiagramRecord& record : records) {
        if (record.slot != slot || record.time > window.end)
            continue;
        bool before = record.time < window.start;
        bool inserted = record.kind == ChangeKind::Insert && !record.call;
        bool removed = record.kind == ChangeKind::Remove && !record.call;
        if (before) {
            if (record.levelsKnown)
                lastBefore = record.levels.after;
            if (inserted || removed)
                moduleBefore = Module{inserted, inserted ? backplane::ModuleArgument::Decode(record.argument)
                                                         : std::optional<backplane::ModuleArgument>()};
        } else {
            if (record.levelsKnown && !firstIn)
                firstIn = record.levels.before;
            if ((inserted || removed) && !moduleAtStart)
                moduleAtStart = Module{removed, removed ? lastInserted : std::nullopt};
            if (record.levelsKnown) {
                diWires = std::max({diWires, HighestChannel(backplane::PackedDi(record.levels.before)),
                                    HighestChannel(backplane::PackedDi(record.levels.after))});
                doWires = std::max({doWires, HighestChannel(backplane::PackedDo(record.levels.before)),
                                    HighestChannel(backplane::PackedDo(record.levels.after))});
            }
        }
        if (inserted) {
            lastInserted = backplane::ModuleArgument::Decode(record.argument);
            if (!before) {
                diWires = std::max(diWires, lastInserted->diChannels);
                doWires = std::max(doWires, lastInserted->doChannels);
            }
        }
    }

    SlotStart start;
    Module module;
    if (moduleBefore)
        module = *moduleBefore;
    else if (moduleAtStart)
        module = *moduleAtStart;
    else if (now.config.HoldsModule())
        module = Module{true, backplane::ModuleArgument{now.config.diChannels, now.config.doChannels, false}};
    if (now.config.HoldsModule()) {
        diWires = std::max(diWires, now.config.diChannels);
        doWires = std::max(doWires, now.config.doChannels);
    }
    if (module.present && module.channels) {
        diWires = std::max(diWires, module.channels->diChannels);
        doWires = std::max(doWires, module.channels->doChannels);
    } else if (module.present) {
        // A module the trace never saw put in, taken out in the window: at
        // least a wire each way shows it go.
        diWires = std::max(diWires, 1);
        doWires = std::max(doWires, 1);
    }
    start.present = module.present;
    start.diChannels = module.channels ? module.channels->diChannels : diWires;
    start.doChannels = module.channels ? module.channels->doChannels : doWires;
    start.diWires = diWires;
    start.doWires = doWires;
    if (lastBefore)
        start.levels = *lastBefore;
    else if (firstIn)
        start.levels = *firstIn;
    else
        start.levels = std::uint64_t{now.levels.doWord} << 32 | now.levels.diWord;
    if (!module.present)
        start.levels = 0;
    start.diWires = std::max(start.diWires, HighestChannel(backplane::PackedDi(start.levels)));
    start.doWires = std::max(start.doWires, HighestChannel(backplane::PackedDo(start.levels)));
    return start;
}

} // namespace timeline
