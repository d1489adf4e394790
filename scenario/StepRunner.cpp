/*
 * Carries out one step by visiting its action with ActionRunner, which has a call operator for
 * each kind of action. Changes to a simulated module go through Rigged or Simulated into
 * OnSimulatedModule, which takes the admin lock, checks the slot and only then makes the change.
 * Clearing latches and writing outputs go through the module side instead, and an expectation is
 * handed to CheckExpect. Whatever goes wrong comes back as a failed StepOutcome with its text.
 */
#include "StepRunner.h"

#include "Expectation.h"
#include "RunOrigin.h"
#include "WordText.h"

#include <optional>
#include <vector>

namespace scenario {

namespace {

std::string SlotName(int slot)
{
    return "slot " + std::to_string(slot);
}

// The visitor for a step's action. It keeps only a reference to the context, so the context must
// outlive it. An action type with no operator here does not compile.
class ActionRunner {
public:
    explicit ActionRunner(CaseContext& context) : context_(context) {}

    StepOutcome operator()(const SetDi& step) const
    {
        return Simulated(step.slot, [&](backplane::SimulatorSide sim) { return sim.SetInputs(step.slot, step.word); });
    }

    StepOutcome operator()(const PulseDi& step) const
    {
        // Without a width the pulse is one PulseInputs call, with no wait in this step.
        if (step.widthMs == 0)
            return Simulated(step.slot,
                             [&](backplane::SimulatorSide sim) { return sim.PulseInputs(step.slot, step.channels); });
        // A pulse of a width: to the other level, the width, and back.
        auto flip = [&](backplane::SimulatorSide sim) {
            // Works from the levels as they are at each call, not from a saved word. With inputs
            // 0x5 and channels 0x3, all of them free, the first flip gives 0x6 and the second 0x5
            // again. A change made to another channel during the width is kept, since the second
            // flip reads it.
            backplane::SlotConfig config = sim.Config(step.slot);
            std::uint32_t inputs = sim.Snapshot(step.slot).levels.diWord;
            return sim.SetInputs(step.slot, (inputs ^ step.channels) & config.FreeInputs());
        };
        // Each flip takes and releases the admin lock by itself, so the lock is not held while the
        // width runs.
        StepOutcome outcome = Simulated(step.slot, flip);
        if (!outcome.passed)
            return outcome;
        if (!context_.pacer.PauseUntil(Clock::now() + std::chrono::milliseconds(step.widthMs)))
            return Interrupted();
        return Simulated(step.slot, flip);
    }

    StepOutcome operator()(const WaitMs& step) const
    {
        if (!context_.pacer.PauseUntil(Clock::now() + std::chrono::milliseconds(step.ms)))
            return Interrupted();
        // A default StepOutcome stands for a step that passed.
        return StepOutcome{};
    }

    StepOutcome operator()(const Fault& step) const
    {
        // The lock is taken here because a fault does not go through OnSimulatedModule; neither a
        // bridged nor an empty slot is turned down by this step.
        std::optional<backplane::AdminLock> lock = context_.backplane.LockAdmin();
        if (!lock)
            return Failed(step.slot, AdminLockProblem());
        // An open fault belongs to no slot or call, so only its on or off is passed.
        if (step.open)
            context_.backplane.Simulator(kRunOrigin).SetOpenFault(step.on);
        else
            context_.backplane.Simulator(kRunOrigin).SetFault(step.slot, step.call, step.on);
        return StepOutcome{};
    }

    StepOutcome operator()(const ClearLatches& step) const
    {
        backplane::ModuleResult<backplane::Done> done = context_.backplane.Module(kRunOrigin).ClearLatches(step.slot);
        if (!done)
            return Failed(step.slot,
                          SlotName(step.slot) + ": the latches cannot be cleared: " + RefusalText(done.Why()));
        return StepOutcome{};
    }

    StepOutcome operator()(const WriteDo& step) const
    {
        // The mask goes along with the word, so the step can name some of the slot's outputs and
        // not the others.
        backplane::ModuleResult<backplane::Done> done =
            context_.backplane.Module(kRunOrigin).WriteOutputChannels(step.slot, step.mask, step.word);
        if (!done)
            return Failed(step.slot,
                          SlotName(step.slot) + ": the outputs cannot be written: " + RefusalText(done.Why()));
        return StepOutcome{};
    }

    StepOutcome operator()(const WireUp& step) const
    {
        // The slot checked for being bridged or empty is the driven end of the wire. CheckWire and
        // AddWire run under the same admin lock, so no other holder of it can add a clashing wire
        // between them.
        return Rigged(step.wire.toSlot, [&](backplane::SimulatorSide sim) -> std::optional<std::string> {
            backplane::WireCheck check = sim.CheckWire(step.wire);
            if (check.clash != backplane::WireClash::None)
                return "wire " + backplane::WireText(step.wire) +
                       " refused: " + backplane::WireClashText(check, step.wire);
            sim.AddWire(step.wire);
            return std::nullopt;
        });
    }

    StepOutcome operator()(const Unwire& step) const
    {
        return Rigged(step.slot, [&](backplane::SimulatorSide sim) -> std::optional<std::string> {
            std::vector<backplane::Wire> wires = sim.WiresInto(step.slot, step.inputs);
            if (wires.empty())
                return SlotName(step.slot) + ": no wire drives inputs " + HexWord(step.inputs);
            // A wire is removed whole or not at all. If one wire drives inputs 0xf and the step
            // names 0x3, the step fails and tells which end to unwire. This must come before
            // RemoveWires, so that a refused step changes nothing.
            if (std::optional<backplane::Wire> cut = backplane::WireCutThrough(wires, step.inputs))
                return SlotName(step.slot) + ": inputs " + HexWord(step.inputs) + " cut through " +
                       backplane::WireText(*cut) + "; unwire all of " + backplane::DrivenEndText(*cut);
            sim.RemoveWires(step.slot, step.inputs);
            return std::nullopt;
        });
    }

    StepOutcome operator()(const Stuck& step) const
    {
        return Rigged(step.slot, [&](backplane::SimulatorSide sim) -> std::optional<std::string> {
            sim.SetStuck(step.slot, step.output, step.channel, step.level);
            return std::nullopt;
        });
    }

    StepOutcome operator()(const PowerCycle& step) const
    {
        return Rigged(step.slot, [&](backplane::SimulatorSide sim) -> std::optional<std::string> {
            // The off time is handed to the simulator side; the step adds no pause of its own, so
            // a scenario that needs one has a wait step for it.
            sim.PowerCycle(step.slot, static_cast<std::uint32_t>(step.offMs));
            return std::nullopt;
        });
    }

    StepOutcome operator()(const Watchdog& step) const
    {
        return Rigged(step.slot, [&](backplane::SimulatorSide sim) -> std::optional<std::string> {
            sim.SetWatchdog(step.slot, static_cast<std::uint32_t>(step.timeoutMs), step.safe);
            return std::nullopt;
        });
    }

    StepOutcome operator()(const Expect& step) const { return CheckExpect(context_, step); }

private:
    // A change of a simulated module, made under the admin lock as zelsim
    // makes it; a bridged slot refuses it, saying why.
    template <typename Change>
    StepOutcome OnSimulatedModule(int slot, const char* bridgedWhy, Change change) const
    {
        // Held until the return, so that what the config says here still stands against other lock
        // holders when the change is made.
        std::optional<backplane::AdminLock> lock = context_.backplane.LockAdmin();
        if (!lock)
            return Failed(slot, AdminLockProblem());
        backplane::SimulatorSide sim = context_.backplane.Simulator(kRunOrigin);
        backplane::SlotConfig config = sim.Config(slot);
        // Asked before HoldsModule, so that a bridged slot is refused with its own reason and not
        // as empty.
        if (config.bridged)
            return Failed(slot, SlotName(slot) + " is bridged: " + bridgedWhy);
        if (!config.HoldsModule())
            return Failed(slot, SlotName(slot) + " is empty");
        // A change returns nullopt when it was made, or the text of its problem, which becomes the
        // step's failure.
        if (std::optional<std::string> problem = change(sim))
            return Failed(slot, *problem);
        return StepOutcome{};
    }

    // A change of the rack's wires or a module's faults: a real module has
    // its own.
    template <typename Change>
    StepOutcome Rigged(int slot, Change change) const
    {
        return OnSimulatedModule(slot, "a real module has its own faults and wires", change);
    }

    // A change of the simulated inputs. A bridged slot has none: its inputs
    // are the device's.
    template <typename Change>
    StepOutcome Simulated(int slot, Change change) const
    {
        return OnSimulatedModule(slot, "its inputs are the device's and cannot be set",
                                 [&](const backplane::SimulatorSide& sim) -> std::optional<std::string> {
                                     // The input calls answer with a bool where OnSimulatedModule
                                     // wants a problem text; false is reported as corrupt words.
                                     if (!change(sim))
                                         return SlotName(slot) + ": " + RefusalText(backplane::Refusal::CorruptWords);
                                     return std::nullopt;
                                 });
    }

    CaseContext& context_;
};

} // namespace

StepOutcome RunStep(CaseContext& context, const Step& step)
{
    return std::visit(ActionRunner(context), step.action);
}

} // namespace scenario
