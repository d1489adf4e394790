#include "Backplane.h"

#include "CallTrace.h"
#include "DefaultRack.h"

#include <cassert>

namespace zelsdk {

namespace {

void ZeroWords(SlotState& state)
{
    Shared(state.levels).store(0);
    Shared(state.highLatches).store(0);
    Shared(state.lowLatches).store(0);
}

} // namespace

SlotSnapshot Backplane::Snapshot(int slot) const
{
    SlotState& state = StateOf(slot);
    SlotSnapshot snapshot;
    snapshot.config = LoadConfig(state);
    std::uint64_t levels = Shared(state.levels).load();
    std::uint64_t high = Shared(state.highLatches).load();
    std::uint64_t low = Shared(state.lowLatches).load();
    int diChannels = snapshot.config.HoldsModule() ? snapshot.config.diChannels : 0;
    int doChannels = snapshot.config.HoldsModule() ? snapshot.config.doChannels : 0;
    snapshot.levels = Masked(levels, diChannels, doChannels);
    snapshot.highLatches = Masked(high, diChannels, doChannels);
    snapshot.lowLatches = Masked(low, diChannels, doChannels);
    return snapshot;
}

void Backplane::InsertModule(int slot, int diChannels, int doChannels)
{
    SlotState& state = StateOf(slot);
    SlotConfig config = LoadConfig(state);
    assert(!config.present);
    ZeroWords(state);
    config.present = true;
    config.diChannels = diChannels;
    config.doChannels = doChannels;
    config.loopback = false;
    assert(config.HoldsModule());
    StoreConfig(slot, config);
}

void Backplane::RemoveModule(int slot)
{
    SlotConfig config = LoadConfig(StateOf(slot));
    assert(config.present);
    StoreConfig(slot, SlotConfig{.faults = config.faults});
}

void Backplane::SetInputs(int slot, std::uint32_t diWord)
{
    SlotState& state = StateOf(slot);
    SlotConfig config = LoadConfig(state);
    std::uint32_t free = config.FreeInputs();
    assert(config.HoldsModule() && (diWord & ~free) == 0);
    ChangeLevels(state, config,
                 [&](std::uint64_t levels) { return PackWords((DiHalf(levels) & ~free) | diWord, DoHalf(levels)); });
}

void Backplane::PulseInputs(int slot, std::uint32_t mask)
{
    SlotState& state = StateOf(slot);
    SlotConfig config = LoadConfig(state);
    assert(config.HoldsModule() && (mask & ~config.FreeInputs()) == 0);
    auto toggle = [&](std::uint64_t levels) { return levels ^ mask; };
    ChangeLevels(state, config, toggle);
    ChangeLevels(state, config, toggle);
}

void Backplane::SetLoopback(int slot, bool on)
{
    SlotState& state = StateOf(slot);
    SlotConfig config = LoadConfig(state);
    assert(config.HoldsModule());
    config.loopback = on;
    StoreConfig(slot, config);
    if (on)
        SyncLoopedInputs(state, config);
}

void Backplane::SetFault(int slot, FaultCall call, bool on)
{
    SlotConfig config = LoadConfig(StateOf(slot));
    std::uint32_t bit = 1u << static_cast<int>(call);
    config.faults = on ? config.faults | bit : config.faults & ~bit;
    StoreConfig(slot, config);
}

void Backplane::SetOpenFault(bool on)
{
    Shared(image_.header.openFault).store(on ? 1 : 0);
}

void Backplane::ResetToDefaultRack()
{
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        // Empty first, so that no call sees a default module with old words.
        StoreConfig(slot, SlotConfig{});
        ZeroWords(StateOf(slot));
        StoreConfig(slot, DefaultSlotConfig(slot));
    }
    SetOpenFault(false);
    CallTrace(image_).Clear();
}

SlotState& Backplane::StateOf(int slot) const
{
    assert(slot >= 1 && slot <= kSlotCount);
    return image_.slots[slot - 1];
}

void Backplane::StoreConfig(int slot, const SlotConfig& config)
{
    Shared(StateOf(slot).config).store(config.Encode());
}

} // namespace zelsdk
