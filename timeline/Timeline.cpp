#include "Timeline.h"

#include "DiagramRecords.h"
#include "ProgramName.h"
#include "SlotStart.h"

#include <algorithm>
#include <bit>
#include <deque>
#include <unordered_map>

namespace timeline {

namespace {

using backplane::ChangeKind;

// The 64 bits of a slot's channels, packed as its levels are.
std::uint64_t PackedChannels(int diChannels, int doChannels)
{
    return backplane::ChannelMask(diChannels) | std::uint64_t{backplane::ChannelMask(doChannels)} << 32;
}

// The wires of one slot and what they show, as bits packed as its levels.
struct SlotWires {
    int slot = 0;
    std::uint32_t firstWire = 0;
    SlotStart state;          // the module it holds and its levels, as the records go
    std::uint64_t pulsed = 0; // inputs shown at the other level until the pulse ends
    std::uint64_t shownOnes = 0;
    std::uint64_t shownUnknown = 0;

    std::uint64_t WireBits() const { return PackedChannels(state.diWires, state.doWires); }
    std::uint64_t ModuleBits() const
    {
        return state.present ? PackedChannels(state.diChannels, state.doChannels) & WireBits() : 0;
    }
    std::uint32_t WireOf(int bit) const
    {
        return firstWire + static_cast<std::uint32_t>(bit < 32 ? bit : state.diWires + bit - 32);
    }
};

// A program that wrote, and its wire.
struct Writer {
    std::uint32_t wire = 0;
    backplane::ChangeSource source = backplane::ChangeSource::Other;
};

// What goes back at a step: a pulse's inputs, or a writer's wire.
struct PulseEnd {
    std::uint64_t step = 0;
    bool writer = false;
    std::size_t index = 0; // into slots_, or the writer's wire
};

// The slots a window shows: those chosen, else every one that holds a
// module now or has a record in the window.
std::vector<int> ShownSlots(const std::vector<DiagramRecord>& records, const RackNow& now, const DiagramWindow& window)
{
    if (!window.slots.empty())
        return window.slots;
    std::vector<bool> shown(backplane::kSlotCount + 1, false);
    for (int slot = 1; slot <= backplane::kSlotCount; ++slot)
        shown[slot] = now[slot - 1].config.HoldsModule();
    for (const DiagramRecord& record : records) {
        if (record.time >= window.start && record.time <= window.end && record.slot >= 1 &&
            record.slot <= backplane::kSlotCount && record.levelsKnown)
            shown[record.slot] = true;
    }
    std::vector<int> slots;
    for (int slot = 1; slot <= backplane::kSlotCount; ++slot) {
        if (shown[slot])
            slots.push_back(slot);
    }
    return slots;
}

class TimelineBuilder {
public:
    TimelineBuilder(const std::vector<DiagramRecord>& records, const RackNow& now, const DiagramWindow& window)
        : window_(window)
    {
        for (int slot : ShownSlots(records, now, window))
            AddSlot(slot, SlotStartOf(slot, records, now[slot - 1], window));
    }

    void Apply(const DiagramRecord& record)
    {
        std::uint64_t step = (record.time - window_.start) / kStepNanoseconds;
        EndPulsesUpTo(step);
        SlotWires* slot = SlotOf(record.slot);
        if (slot == nullptr)
            return;
        Move(*slot, record, step);
        Show(*slot, step);
        if (record.Write())
            MarkWrite(record, step);
    }

    Timeline Finish()
    {
        std::uint64_t last = (window_.end - window_.start) / kStepNanoseconds;
        if (!pulseEnds_.empty())
            last = std::max(last, pulseEnds_.back().step);
        EndPulsesUpTo(last);
        for (const auto& [pid, writer] : writers_) {
            auto known = window_.programNames.find(pid);
            timeline_.wires[writer.wire].name =
                ProgramWireName(pid, writer.source, known == window_.programNames.end() ? "" : known->second);
        }
        timeline_.lastStep = last;
        return std::move(timeline_);
    }

private:
    void AddSlot(int slot, const SlotStart& start)
    {
        SlotWires& wires = slots_.emplace_back();
        wires.slot = slot;
        wires.firstWire = static_cast<std::uint32_t>(timeline_.wires.size());
        wires.state = start;
        std::string prefix = "slot" + std::to_string(slot) + "_";
        for (int channel = 1; channel <= start.diWires; ++channel)
            timeline_.wires.push_back({prefix + "di" + std::to_string(channel), 'x'});
        for (int channel = 1; channel <= start.doWires; ++channel)
            timeline_.wires.push_back({prefix + "do" + std::to_string(channel), 'x'});
        wires.shownUnknown = wires.WireBits();
        ShowFirst(wires);
    }

    // The values at the start are the wires' first ones, not changes.
    void ShowFirst(SlotWires& slot)
    {
        std::uint64_t module = slot.ModuleBits();
        slot.shownOnes = slot.state.levels & module;
        slot.shownUnknown = slot.WireBits() & ~module;
        for (std::uint64_t bits = slot.WireBits(); bits != 0; bits &= bits - 1) {
            int bit = std::countr_zero(bits);
            std::uint64_t mask = std::uint64_t{1} << bit;
            timeline_.wires[slot.WireOf(bit)].first = (slot.shownUnknown & mask) != 0 ? 'x'
                                                      : (slot.shownOnes & mask) != 0  ? '1'
                                                                                      : '0';
        }
    }

    SlotWires* SlotOf(int slot)
    {
        auto found =
            std::find_if(slots_.begin(), slots_.end(), [slot](const SlotWires& wires) { return wires.slot == slot; });
        return found == slots_.end() ? nullptr : &*found;
    }

    // The slot as the record left it.
    void Move(SlotWires& slot, const DiagramRecord& record, std::uint64_t step)
    {
        if (!record.call && record.kind == ChangeKind::Insert) {
            backplane::ModuleArgument module = backplane::ModuleArgument::Decode(record.argument);
            slot.state.present = true;
            slot.state.diChannels = module.diChannels;
            slot.state.doChannels = module.doChannels;
        } else if (!record.call && record.kind == ChangeKind::Remove) {
            slot.state.present = false;
        }
        if (record.levelsKnown)
            slot.state.levels = record.levels.after;
        if (!record.call && record.kind == ChangeKind::PulseDi) {
            // Inputs the levels show moved are drawn as they moved; the
            // others went to the other level and back unseen by the levels.
            std::uint64_t pulsed = record.argument & ~(record.levels.before ^ record.levels.after) & 0xffffffffu;
            if (pulsed != 0) {
                slot.pulsed |= pulsed;
                pulseEnds_.push_back({step + 1, false, static_cast<std::size_t>(&slot - slots_.data())});
            }
        }
    }

    void Show(SlotWires& slot, std::uint64_t step)
    {
        std::uint64_t wires = slot.WireBits();
        std::uint64_t module = slot.ModuleBits();
        std::uint64_t unknown = wires & ~module;
        std::uint64_t ones = (slot.state.levels ^ slot.pulsed) & module;
        for (std::uint64_t bits = ((ones ^ slot.shownOnes) | (unknown ^ slot.shownUnknown)) & wires; bits != 0;
             bits &= bits - 1) {
            int bit = std::countr_zero(bits);
            std::uint64_t mask = std::uint64_t{1} << bit;
            char value = (unknown & mask) != 0 ? 'x' : (ones & mask) != 0 ? '1' : '0';
            timeline_.changes.push_back({step, slot.WireOf(bit), value});
        }
        slot.shownOnes = ones;
        slot.shownUnknown = unknown;
    }

    void MarkWrite(const DiagramRecord& record, std::uint64_t step)
    {
        auto [found, added] = writers_.try_emplace(record.pid);
        Writer& writer = found->second;
        if (added) {
            writer.wire = static_cast<std::uint32_t>(timeline_.wires.size());
            timeline_.wires.push_back({"", '0'});
        }
        if (writer.source == backplane::ChangeSource::Other)
            writer.source = record.source;
        timeline_.changes.push_back({step, writer.wire, '1'});
        pulseEnds_.push_back({step + 1, true, writer.wire});
    }

    // The pulses that end by the step, in order: each ends one step after
    // it began, so they end in the order they began, and before any change
    // of a later step is taken.
    void EndPulsesUpTo(std::uint64_t step)
    {
        while (!pulseEnds_.empty() && pulseEnds_.front().step <= step) {
            PulseEnd end = pulseEnds_.front();
            pulseEnds_.pop_front();
            if (end.writer) {
                timeline_.changes.push_back({end.step, static_cast<std::uint32_t>(end.index), '0'});
            } else {
                slots_[end.index].pulsed = 0;
                Show(slots_[end.index], end.step);
            }
        }
    }

    const DiagramWindow& window_;
    Timeline timeline_;
    std::vector<SlotWires> slots_;
    std::unordered_map<std::uint32_t, Writer> writers_;
    std::deque<PulseEnd> pulseEnds_;
};

} // namespace

Timeline TimelineOf(const backplane::TraceBatch& trace, const RackNow& now, const DiagramWindow& window)
{
    std::vector<DiagramRecord> records = DiagramRecords(trace);
    TimelineBuilder builder(records, now, window);
    for (const DiagramRecord& record : records) {
        if (record.time > window.end)
            break;
        if (record.time >= window.start)
            builder.Apply(record);
    }
    return builder.Finish();
}

} // namespace timeline
