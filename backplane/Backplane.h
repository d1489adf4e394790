#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// The operations on a mapped backplane image: the module side that the six
// library calls use, and the simulator side through which zelsim and the
// tests drive inputs, change the rack and inject faults.
//
// Nothing here blocks or locks, and a process killed in the middle of any
// operation leaves nothing half done for long (see SlotWords.h). The module side is defined
// inline below, so that each library call compiles into one function.
//
// Config words are changed only by the simulator side, and only one
// simulator-side change may run at a time (zelsim holds an AdminLock for it).
// A call already under way when its module is removed or replaced may still
// land on the slot's words just after the change.

#include "BackplaneImage.h"
#include "BridgeLink.h"
#include "SlotConfig.h"
#include "SlotWords.h"

#include <cstdint>
#include <optional>

namespace zelsdk {

// Everything a slot holds, the levels and each kind of latches as they stood
// at one instant, and cut to the module's channels (all 0 for an empty slot).
struct SlotSnapshot {
    SlotConfig config;
    WordPair levels;
    WordPair highLatches;
    WordPair lowLatches;
};

class Backplane {
public:
    explicit Backplane(BackplaneImage& image) : image_(image) {}

    // Module side. Each refuses (nullopt or false, changing nothing) a slot
    // outside 1 to 7 or without a module, a total outside 1 to the module's
    // channel count, a latch type other than 0 or 1, a word with bits at or
    // above the DO total, or a call faulted for the slot. Reads carry only the
    // bits below the totals asked for.
    std::optional<WordPair> ReadLevels(int slot, int diTotal, int doTotal) const;
    std::optional<WordPair> ReadLatches(int slot, int diTotal, int doTotal, int latchType) const;
    bool ClearLatches(int slot);
    // Sets DO channels 1 to doTotal to the word, leaving the others.
    bool WriteOutputs(int slot, int doTotal, std::uint32_t doWord);
    // Sets the DO channels in the mask to the word's bits, leaving the
    // others, for a client that writes some channels alone. Refuses an empty
    // mask, channels beyond the module's and word bits outside the mask.
    bool WriteOutputChannels(int slot, std::uint32_t channels, std::uint32_t doWord);
    bool OpenFaulted() const;

    // Simulator side. Slots are 1 to 7; what each asserts is the caller's to
    // check first. A bridged slot has no free inputs (its inputs are the
    // device's) and no loopback. Changes of the levels return false, changing nothing, for
    // a slot whose words are corrupt.
    SlotSnapshot Snapshot(int slot) const;
    // Into an empty slot, with all words and latches 0 and loopback off.
    void InsertModule(int slot, int diChannels, int doChannels);
    // The same for a module that zelbridge keeps in step with a device; its
    // link record must be set up first (BridgedSlots.h).
    void InsertBridgedModule(int slot, int diChannels, int doChannels);
    // Empties an occupied slot. Faults belong to the slot and stay.
    void RemoveModule(int slot);
    // Sets the free inputs (SlotConfig::FreeInputs) to the word.
    bool SetInputs(int slot, std::uint32_t diWord);
    // Drives the free inputs in the mask to the other level and back, in one
    // step: no reader ever sees them at the other level.
    bool PulseInputs(int slot, std::uint32_t mask);
    // Turning loopback on brings the looped inputs to the outputs at once.
    void SetLoopback(int slot, bool on);
    void SetFault(int slot, FaultCall call, bool on);
    void SetOpenFault(bool on);
    // The default rack, no faults, an empty trace. A reset cut short (its
    // process killed) stays marked until one completes.
    void ResetToDefaultRack();
    bool ResetInterrupted() const;

private:
    SlotState& StateOf(int slot) const;
    // The slot's state when a module is there and the call is not faulted;
    // nullptr otherwise.
    SlotState* UsableSlot(int slot, FaultCall call, SlotConfig& config) const;
    static bool TotalFits(int total, int channels) { return total >= 1 && total <= channels; }
    // Sets the usable slot's DO channels in the mask to the word's bits,
    // refusing bits outside the mask; a bridged slot hands the write over.
    bool WriteChannels(SlotState& state, const SlotConfig& config, int slot, std::uint32_t channels,
                       std::uint32_t doWord);
    void Insert(int slot, SlotConfig config);
    void StoreConfig(int slot, const SlotConfig& config);

    BackplaneImage& image_;
};

inline SlotState* Backplane::UsableSlot(int slot, FaultCall call, SlotConfig& config) const
{
    if (slot < 1 || slot > kSlotCount)
        return nullptr;
    SlotState& state = image_.slots[slot - 1];
    config = LoadConfig(state);
    if (!config.HoldsModule() || config.Faulted(call))
        return nullptr;
    // The bit first, so that a simulated slot costs one test more.
    if (config.bridged && !BridgeServes(image_, slot)) [[unlikely]]
        return nullptr;
    return &state;
}

inline std::optional<WordPair> Backplane::ReadLevels(int slot, int diTotal, int doTotal) const
{
    SlotConfig config;
    SlotState* state = UsableSlot(slot, FaultCall::Read, config);
    if (state == nullptr || !TotalFits(diTotal, config.diChannels) || !TotalFits(doTotal, config.doChannels))
        return std::nullopt;
    std::optional<std::uint64_t> levels = SettledLevels(*state, config);
    if (!levels)
        return std::nullopt;
    return Masked(*levels, diTotal, doTotal);
}

inline std::optional<WordPair> Backplane::ReadLatches(int slot, int diTotal, int doTotal, int latchType) const
{
    if (latchType != 0 && latchType != 1)
        return std::nullopt;
    bool high = latchType == 1;
    SlotConfig config;
    SlotState* state = UsableSlot(slot, high ? FaultCall::LatchHigh : FaultCall::LatchLow, config);
    if (state == nullptr || !TotalFits(diTotal, config.diChannels) || !TotalFits(doTotal, config.doChannels))
        return std::nullopt;
    std::optional<std::uint64_t> latches = SettledLatches(*state, config, high);
    if (!latches)
        return std::nullopt;
    return Masked(*latches, diTotal, doTotal);
}

inline bool Backplane::ClearLatches(int slot)
{
    SlotConfig config;
    SlotState* state = UsableSlot(slot, FaultCall::Clear, config);
    return state != nullptr && ClearLatchWords(*state);
}

inline bool Backplane::WriteOutputs(int slot, int doTotal, std::uint32_t doWord)
{
    SlotConfig config;
    SlotState* state = UsableSlot(slot, FaultCall::Write, config);
    if (state == nullptr || !TotalFits(doTotal, config.doChannels))
        return false;
    return WriteChannels(*state, config, slot, ChannelMask(doTotal), doWord);
}

inline bool Backplane::WriteOutputChannels(int slot, std::uint32_t channels, std::uint32_t doWord)
{
    SlotConfig config;
    SlotState* state = UsableSlot(slot, FaultCall::Write, config);
    if (state == nullptr || channels == 0 || (channels & ~ChannelMask(config.doChannels)) != 0)
        return false;
    return WriteChannels(*state, config, slot, channels, doWord);
}

inline bool Backplane::WriteChannels(SlotState& state, const SlotConfig& config, int slot, std::uint32_t channels,
                                     std::uint32_t doWord)
{
    if ((doWord & ~channels) != 0)
        return false;
    if (config.bridged)
        return HandOverWrite(image_, slot, channels, doWord);
    return ChangeLevels(state, config, [&](std::uint64_t levels) {
        return PackWords(DiHalf(levels), (DoHalf(levels) & ~channels) | doWord);
    });
}

inline bool Backplane::OpenFaulted() const
{
    return Shared(image_.header.openFault).load() != 0;
}

} // namespace zelsdk
