#include "SlotStart.h"

#include <algorithm>
#include <bit>
#include <optional>

namespace timeline {

namespace {

using backplane::ChangeKind;
using backplane::ModuleArgument;

// The highest channel high in the word, 0 for none.
int HighestChannel(std::uint32_t word)
{
    return static_cast<int>(std::bit_width(word));
}

struct Module {
    bool present = false;
    std::optional<ModuleArgument> channels; // unknown for a module the trace never saw put in
};

// What the slot's records up to the window's end tell of its start.
struct SlotHistory {
    std::optional<std::uint64_t> lastBefore; // the levels the last record before the window left
    std::optional<std::uint64_t> firstIn;    // those the first one in it found
    std::optional<Module> moduleBefore;      // as the last insert or remove before the window left it
    std::optional<Module> moduleAtStart;     // as the first one in the window found it
    int diWires = 0;                         // the most channels an insert or a level in the window shows
    int doWires = 0;

    void Widen(int di, int dout)
    {
        diWires = std::max(diWires, di);
        doWires = std::max(doWires, dout);
    }
    void WidenToLevels(std::uint64_t levels)
    {
        Widen(HighestChannel(backplane::PackedDi(levels)), HighestChannel(backplane::PackedDo(levels)));
    }
};

SlotHistory HistoryOf(int slot, const std::vector<DiagramRecord>& records, const DiagramWindow& window)
{
    SlotHistory history;
    std::optional<ModuleArgument> lastInserted;
    for (const DiagramRecord& record : records) {
        if (record.slot != slot || record.time > window.end)
            continue;
        bool inserted = !record.call && record.kind == ChangeKind::Insert;
        bool removed = !record.call && record.kind == ChangeKind::Remove;
        if (record.time < window.start) {
            if (record.levelsKnown)
                history.lastBefore = record.levels.after;
            if (inserted || removed)
                history.moduleBefore = Module{inserted, inserted ? ModuleArgument::Decode(record.argument)
                                                                 : std::optional<ModuleArgument>()};
        } else {
            if (record.levelsKnown && !history.firstIn)
                history.firstIn = record.levels.before;
            if ((inserted || removed) && !history.moduleAtStart)
                history.moduleAtStart = Module{removed, removed ? lastInserted : std::nullopt};
            if (record.levelsKnown) {
                history.WidenToLevels(record.levels.before);
                history.WidenToLevels(record.levels.after);
            }
            if (inserted)
                history.Widen(ModuleArgument::Decode(record.argument).diChannels,
                              ModuleArgument::Decode(record.argument).doChannels);
        }
        if (inserted)
            lastInserted = ModuleArgument::Decode(record.argument);
    }
    return history;
}

// The module at the start: as the records before the window left it, else
// as the first insert or remove in it found it, else as the slot holds now.
Module ModuleAtStart(const SlotHistory& history, const backplane::SlotSnapshot& now)
{
    if (history.moduleBefore)
        return *history.moduleBefore;
    if (history.moduleAtStart)
        return *history.moduleAtStart;
    if (now.config.HoldsModule())
        return Module{true, ModuleArgument{now.config.diChannels, now.config.doChannels, false}};
    return Module{};
}

} // namespace

SlotStart SlotStartOf(int slot, const std::vector<DiagramRecord>& records, const backplane::SlotSnapshot& now,
                      const DiagramWindow& window)
{
    SlotHistory history = HistoryOf(slot, records, window);
    Module module = ModuleAtStart(history, now);
    if (now.config.HoldsModule())
        history.Widen(now.config.diChannels, now.config.doChannels);
    if (module.present && module.channels)
        history.Widen(module.channels->diChannels, module.channels->doChannels);
    else if (module.present)
        // A module the trace never saw put in, taken out in the window: at
        // least a wire each way shows it go.
        history.Widen(1, 1);

    SlotStart start;
    start.present = module.present;
    if (module.present)
        start.levels = history.lastBefore ? *history.lastBefore
                       : history.firstIn  ? *history.firstIn
                                          : std::uint64_t{now.levels.doWord} << 32 | now.levels.diWord;
    history.WidenToLevels(start.levels);
    start.diWires = history.diWires;
    start.doWires = history.doWires;
    start.diChannels = module.channels ? module.channels->diChannels : start.diWires;
    start.doChannels = module.channels ? module.channels->doChannels : start.doWires;
    return start;
}

} // namespace timeline
