#include "StepRunner.h"

#include "Expectation.h"
#include "RunOrigin.h"

#include <optional>

namespace scenario {

namespace {

std::string SlotName(int slot)
{
    return "slot " + std::to_string(slot);
}

class ActionRunner {
public:
    explicit ActionRunner(CaseContext& context) : context_(context) {}

    StepOutcome operator()(const SetDi& step) const
    {
        return Simulated(step.slot, [&](backplane::SimulatorSide sim) { return sim.SetInputs(step.slot, step.word); });
    }

    StepOutcome operator()(const PulseDi& step) const
    {
        if (step.widthMs == 0)
            return Simulated(step.slot,
                             [&](backplane::SimulatorSide sim) { return sim.PulseInputs(step.slot, step.channels); });
        // A pulse of a width: to the other level, the width, and back.
        auto flip = [&](backplane::SimulatorSide sim) {
            backplane::SlotConfig config = sim.Config(step.slot);
            std::uint32_t inputs = sim.Snapshot(step.slot).levels.diWord;
            return sim.SetInputs(step.slot, (inputs ^ step.channels) & config.FreeInputs());
        };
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
        return StepOutcome{};
    }

    StepOutcome operator()(const Fault& step) const
    {
        std::optional<backplane::AdminLock> lock = context_.backplane.LockAdmin();
        if (!lock)
            return Failed(step.slot, AdminLockProblem());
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
        backplane::ModuleResult<backplane::Done> done =
            context_.backplane.Module(kRunOrigin).WriteOutputChannels(step.slot, step.mask, step.word);
        if (!done)
            return Failed(step.slot,
                          SlotName(step.slot) + ": the outputs cannot be written: " + RefusalText(done.Why()));
        return StepOutcome{};
    }

    StepOutcome operator()(const Expect& step) const { return CheckExpect(context_, step); }

private:
    // A change of the simulated inputs, made under the admin lock as zelsim
    // makes it. A bridged slot has none: its inputs are the device's.
    template <typename Change>
    StepOutcome Simulated(int slot, Change change) const
    {
        std::optional<backplane::AdminLock> lock = context_.backplane.LockAdmin();
        if (!lock)
            return Failed(slot, AdminLockProblem());
        backplane::SimulatorSide sim = context_.backplane.Simulator(kRunOrigin);
        backplane::SlotConfig config = sim.Config(slot);
        if (config.bridged)
            return Failed(slot, SlotName(slot) + " is bridged: its inputs are the device's and cannot be set");
        if (!config.HoldsModule())
            return Failed(slot, SlotName(slot) + " is empty");
        if (!change(sim))
            return Failed(slot, SlotName(slot) + ": " + RefusalText(backplane::Refusal::CorruptWords));
        return StepOutcome{};
    }

    CaseContext& context_;
};

} // namespace

StepOutcome RunStep(CaseContext& context, const Step& step)
{
    return std::visit(ActionRunner(context), step.action);
}

} // namespace scenario
