#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// The operations on a mapped backplane image: the module side that the six
// library calls share with the programs that use the modules, and the
// simulator side through which the rack is looked at and changed and faults
// are injected. The views of the face (LibraryCalls.h, ModuleSide.h,
// SimulatorSide.h, which say who uses each) and the bridged slots
// (BridgedSlots.cpp) reach the image through these.
//
// Every change ends by announcing itself (ChangeAnnouncement.h).
//
// Nothing here locks, and a process killed in the middle of any operation
// leaves nothing half done for long (see SlotWords.h). Only a write of the
// outputs of a bridged slot waits: for the device's verdict (BridgeLink.h).
// The module side is defined inline below, so that each library call
// compiles into one function.
//
// Config words are changed only by the simulator side, and only one
// simulator-side change may run at a time (zelsim holds an AdminLock for it).
// A call already under way when its module is removed or replaced may still
// land on the slot's words just after the change.

#include "BackplaneImage.h"
#include "BridgeLink.h"
#include "ChangeAnnouncement.h"
#include "ConfigWord.h"
#include "SlotRig.h"
#include "SlotWords.h"

#include "Rack.h"
#include "Refusal.h"
#include "SlotConfig.h"
#include "SlotSnapshot.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace backplane {

// What a write did to the levels: a simulated slot's levels it found and
// left; nothing for a bridged slot, whose device changes them.
struct WrittenLevels {
    bool bySlot = false;
    LevelChange levels{};
};

class SlotOperations {
public:
    explicit SlotOperations(BackplaneImage& image) : image_(image) {}

    // Module side; see ModuleSide.h. now is the trace clock's stamp of the
    // call (TraceStamp), which a library call takes for its record anyway:
    // a bridged slot's stamps are checked against it.
    ModuleResult<WordPair> ReadLevels(int slot, int diTotal, int doTotal, std::uint64_t now) const;
    ModuleResult<WordPair> ReadLatches(int slot, int diTotal, int doTotal, int latchType, std::uint64_t now) const;
    // The levels as they stood when the latches were cleared.
    ModuleResult<LevelChange> ClearLatches(int slot, std::uint64_t now);
    ModuleResult<WrittenLevels> WriteOutputs(int slot, int doTotal, std::uint32_t doWord, std::uint64_t now);
    ModuleResult<WrittenLevels> WriteOutputChannels(int slot, std::uint32_t channels, std::uint32_t doWord,
                                                    std::uint64_t now);
    bool OpenFaulted() const;
    // The slot's config as it stands, for a slot 1 to 7, with its wired
    // inputs.
    SlotConfig Config(int slot) const;
    ModuleFaults ModuleFaultsOf(int slot) const;

    // Simulator side; see SimulatorSide.h.
    SlotSnapshot Snapshot(int slot) const;
    // Into an empty slot, with all words and latches 0 and loopback off.
    void InsertModule(int slot, int diChannels, int doChannels, std::uint32_t powerOnWord = 0);
    // The same for a module that zelbridge keeps in step with a device; its
    // link record must be set up first (BridgedSlots.h).
    void InsertBridgedModule(int slot, int diChannels, int doChannels);
    // Empties an occupied slot, taking its wires and the module's faults
    // with it (ClearRig), which it returns. The calls' faults belong to the
    // slot and stay.
    std::vector<Wire> RemoveModule(int slot);
    // The levels as they stood, 0 for an empty slot, as a change that moves
    // none of them records them.
    LevelChange StandingLevels(int slot) const;
    // Sets the free inputs (SlotConfig::FreeInputs) to the word; nullopt
    // for corrupt words.
    std::optional<LevelChange> SetInputs(int slot, std::uint32_t diWord);
    // Drives the free inputs in the mask to the other level and back, in one
    // step: no reader ever sees them at the other level.
    std::optional<LevelChange> PulseInputs(int slot, std::uint32_t mask);
    // Turning loopback on brings the looped inputs to the outputs at once.
    LevelChange SetLoopback(int slot, bool on);
    void SetFault(int slot, FaultCall call, bool on);
    void SetOpenFault(bool on);
    // The default rack, no faults, an empty trace. A reset cut short (its
    // process killed) stays marked until one completes.
    void ResetToDefaultRack();
    bool ResetInterrupted() const;

    // The rack's wires and its modules' faults (Rig.h, RigOperations.cpp);
    // changed under the admin lock, on slots that hold simulated modules.
    // Each change returns the levels around it of the slot it names.
    std::vector<Wire> Wires() const;
    WireCheck CheckWire(const Wire& wire) const;
    // A wire CheckWire passed: its inputs take what it drives at once.
    LevelChange AddWire(const Wire& wire);
    // The wires into the slot that drive any of the inputs in the mask.
    std::vector<Wire> WiresInto(int slot, std::uint32_t inputs) const;
    // Takes those wires off; their inputs stay where they are.
    LevelChange RemoveWires(int slot, std::uint32_t inputs);
    LevelChange SetStuck(int slot, bool output, int channel, StuckLevel level);
    // Empties the latches and sets the outputs to the power-on word, in one
    // change; every call fails for the off time.
    LevelChange PowerCycle(int slot, std::uint32_t offMs);
    void SetPowerOnWord(int slot, std::uint32_t word);
    // Arms the watchdog, or with a timeout of 0 takes it off.
    LevelChange SetWatchdog(int slot, std::uint32_t timeoutMs, std::uint32_t safeWord);
    // Takes every wire into or out of the slot and the module's faults off,
    // as removing the module does; the wires it took.
    std::vector<Wire> ClearRig(int slot);

private:
    SlotState& StateOf(int slot) const;
    // The slot's state, with its config word, when a module is there that
    // the call may use now with those totals (ServesTotals; a side the call
    // has no total for passes 1), its bridge serving it if it is bridged;
    // nullptr otherwise, with why in refusal.
    SlotState* ServingSlot(int slot, FaultCall call, int diTotal, int doTotal, std::uint64_t now, std::uint32_t& word,
                           Refusal& refusal) const;
    // Why a word that ServesTotals failed is refused, in the order of the
    // checks: no module, the call faulted, a bridged slot not served, a
    // total out of range.
    Refusal RefusalOf(int slot, std::uint32_t word, FaultCall call, std::uint64_t now) const;
    // Sets the usable slot's DO channels in the mask to the word's bits,
    // refusing bits outside the mask; a bridged slot hands the write over.
    ModuleResult<WrittenLevels> WriteChannels(SlotState& state, const SlotConfig& config, int slot,
                                              std::uint32_t channels, std::uint32_t doWord);
    void Insert(int slot, SlotConfig config, std::uint32_t powerOnWord = 0);
    void StoreConfig(int slot, const SlotConfig& config);
    // Sets or clears the rigged bit as the slot's record and the wires say.
    void RefreshRigged(int slot);
    void SetRigged(int slot, bool rigged);
    // The slot's inputs, and those it drives, brought to its rig; the levels
    // around it.
    LevelChange Resync(int slot);
    bool Reaches(int fromSlot, int toSlot, Wire& via) const;

    BackplaneImage& image_;
};

[[gnu::always_inline]] inline SlotState* SlotOperations::ServingSlot(int slot, FaultCall call, int diTotal, int doTotal,
                                                                     std::uint64_t now, std::uint32_t& word,
                                                                     Refusal& refusal) const
{
    if (static_cast<unsigned>(slot) - 1 >= unsigned{kSlotCount}) {
        refusal = Refusal::NoSuchSlot;
        return nullptr;
    }
    SlotState& state = image_.slots[slot - 1];
    word = Shared(state.config).load();
    if (!ServesTotals(word, call, diTotal, doTotal)) [[unlikely]] {
        if (!IsRiggedWord(word) || !ServesTotals(word & ~config_word::kRiggedBit, call, diTotal, doTotal)) {
            refusal = RefusalOf(slot, word, call, now);
            return nullptr;
        }
        if (std::optional<Refusal> why = AttendRiggedSlot(image_, slot, call == FaultCall::Write, now)) {
            refusal = *why;
            return nullptr;
        }
    }
    // The bit first, so that a simulated slot costs one test more.
    if (IsBridgedWord(word) && !BridgeServes(image_, slot, now)) [[unlikely]] {
        refusal = Refusal::BridgeDown;
        return nullptr;
    }
    return &state;
}

inline ModuleResult<WordPair> SlotOperations::ReadLevels(int slot, int diTotal, int doTotal, std::uint64_t now) const
{
    std::uint32_t word;
    Refusal refusal;
    SlotState* state = ServingSlot(slot, FaultCall::Read, diTotal, doTotal, now, word, refusal);
    if (state == nullptr)
        return refusal;
    std::optional<std::uint64_t> levels = SettledLevels(*state, LoopedInputsOf(word));
    if (!levels)
        return Refusal::CorruptWords;
    return MaskedToTotals(*levels, diTotal, doTotal);
}

inline ModuleResult<WordPair> SlotOperations::ReadLatches(int slot, int diTotal, int doTotal, int latchType,
                                                          std::uint64_t now) const
{
    if (latchType != 0 && latchType != 1)
        return Refusal::BadLatchType;
    bool high = latchType == 1;
    std::uint32_t word;
    Refusal refusal;
    SlotState* state =
        ServingSlot(slot, high ? FaultCall::LatchHigh : FaultCall::LatchLow, diTotal, doTotal, now, word, refusal);
    if (state == nullptr)
        return refusal;
    std::optional<std::uint64_t> latches = SettledLatches(*state, LoopedInputsOf(word), high);
    if (!latches)
        return Refusal::CorruptWords;
    return MaskedToTotals(*latches, diTotal, doTotal);
}

inline ModuleResult<LevelChange> SlotOperations::ClearLatches(int slot, std::uint64_t now)
{
    std::uint32_t word;
    Refusal refusal;
    SlotState* state = ServingSlot(slot, FaultCall::Clear, 1, 1, now, word, refusal);
    if (state == nullptr)
        return refusal;
    LevelChange seen;
    if (!ClearLatchWords(*state, &seen))
        return Refusal::CorruptWords;
    AnnounceChange(image_);
    return seen;
}
inline ModuleResult<WrittenLevels> SlotOperations::WriteOutputs(int slot, int doTotal, std::uint32_t doWord,
                                                                std::uint64_t now)
{
    std::uint32_t word;
    Refusal refusal;
    SlotState* state = ServingSlot(slot, FaultCall::Write, 1, doTotal, now, word, refusal);
    if (state == nullptr)
        return refusal;
    return WriteChannels(*state, DecodeConfig(word), slot, TotalMask(doTotal), doWord);
}

inline ModuleResult<WrittenLevels> SlotOperations::WriteOutputChannels(int slot, std::uint32_t channels,
                                                                       std::uint32_t doWord, std::uint64_t now)
{
    std::uint32_t word;
    Refusal refusal;
    SlotState* state = ServingSlot(slot, FaultCall::Write, 1, 1, now, word, refusal);
    if (state == nullptr)
        return refusal;
    SlotConfig config = DecodeConfig(word);
    if (channels == 0 || (channels & ~ChannelMask(config.doChannels)) != 0)
        return Refusal::TotalOutOfRange;
    return WriteChannels(*state, config, slot, channels, doWord);
}

inline ModuleResult<WrittenLevels> SlotOperations::WriteChannels(SlotState& state, const SlotConfig& config, int slot,
                                                                 std::uint32_t channels, std::uint32_t doWord)
{
    if ((doWord & ~channels) != 0)
        return Refusal::WordTooWide;
    if (config.bridged) {
        if (!HandOverWrite(image_, slot, channels, doWord))
            return Refusal::NotConfirmed;
        return WrittenLevels{};
    }
    WrittenLevels written{.bySlot = true, .levels = {}};
    bool changed = ChangeLevels(
        state, config,
        [&](std::uint64_t levels) {
            return PackWords(DiHalf(levels), MergeChannels(DoHalf(levels), channels, doWord));
        },
        &written.levels);
    if (!changed)
        return Refusal::CorruptWords;
    AnnounceChange(image_);
    return written;
}

inline bool SlotOperations::OpenFaulted() const
{
    return Shared(image_.header.openFault).load() != 0;
}

} // namespace backplane
