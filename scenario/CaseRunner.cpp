/*
 * Runs one case through a CaseRun that lives for that case alone. It sets up the rack, runs the
 * steps, with the program around them if there is one, looks for faults the steps did not catch,
 * draws the diagram and puts the rack back. The order matters, since each stage reads what the
 * earlier ones left on the rack and in the trace. The first thing to go wrong sets the verdict and
 * the message; what is found after it is added to the details.
 */
#include "CaseRunner.h"

#include "LeftBehind.h"
#include "RunOrigin.h"
#include "StepRunner.h"
#include "StepText.h"
#include "StrayWrites.h"
#include "TraceExcerpt.h"
#include "WordText.h"

#include <optional>

namespace scenario {

namespace {

// How long a program has to end after SIGTERM before it is killed.
constexpr std::chrono::milliseconds kStopGrace{1000};

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string CaseName(const Case& testCase)
{
    return "case \"" + testCase.name + "\"";
}

// Waits for the ready text, or for ready_ms; nullopt once ready, else why not.
std::optional<std::string> WaitUntilReady(Pacer& pacer, ProgramUnderTest& program, const ProgramLaunch& launch)
{
    // With no ready text to wait for, the program counts as ready once ready_ms has passed; its
    // state is not looked at here.
    if (launch.ready.empty()) {
        if (!pacer.PauseUntil(Clock::now() + std::chrono::milliseconds(launch.readyMs)))
            return "interrupted";
        return std::nullopt;
    }
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(launch.timeoutMs);
    for (;;) {
        // Output is collected and searched before the exit and the deadline are checked, so a
        // program that prints the text and ends at once still counts as ready.
        program.Collect();
        if (program.Out().find(launch.ready) != std::string::npos)
            return std::nullopt;
        // An early exit gives the same message as a timeout; the state in brackets tells which it
        // was.
        if (program.Exited() || Clock::now() >= deadline)
            return "program did not print \"" + launch.ready + "\" within " + std::to_string(launch.timeoutMs) +
                   " ms (" + program.StateText() + ")";
        if (!pacer.Pause(deadline))
            return "interrupted";
    }
}

// The last calls on the failing step's slot, the program's alone when
// there is one; for a step on no slot, the program's last calls on any.
std::string Details(const CaseEnvironment& environment, const StepOutcome& outcome, std::uint64_t since,
                    const ProgramUnderTest* program)
{
    if (outcome.slot == 0 && program == nullptr)
        return "";
    // An empty slot or pid leaves that side unfiltered. A step on slot 2 with a program asks for
    // that program's calls on slot 2; a step on no slot asks for its calls on any slot.
    std::optional<int> slot;
    if (outcome.slot != 0)
        slot = outcome.slot;
    std::optional<pid_t> pid;
    if (program != nullptr)
        pid = program->Pid();
    std::string calls = CallsOnSlot(environment.backplane, slot, since, pid);
    std::string where = slot ? " on slot " + std::to_string(*slot) : std::string();
    return "last calls" + where + (program != nullptr ? " by the program" : "") + ":\n" +
           (calls.empty() ? "(none)\n" : calls);
}

// state: how the program stood when the case ended, before it was stopped.
std::string OutputTails(const ProgramUnderTest& program, const std::string& state)
{
    std::string text = "program " + state + "\n";
    text += "last lines of its stdout:\n" + LastLines(program.Out());
    text += "last lines of its stderr:\n" + LastLines(program.Err());
    return text;
}

// What the program under test goes by on the diagram: its file's name, as
// the kernel names a process ("./pumpctl" runs as pumpctl).
std::string ProgramName(const std::vector<std::string>& command)
{
    // The command must not be empty. For a name without '/', rfind gives npos and npos + 1 wraps
    // to 0, so "pumpctl" is kept whole.
    const std::string& file = command.front();
    return file.substr(file.rfind('/') + 1);
}

// Holds what the stages of one case share: the result being filled, the trace time the steps count
// from and the program's pid. Run resets none of it, so each case needs a new object, and the
// object must not outlive the three arguments it keeps references to.
class CaseRun {
public:
    CaseRun(CaseEnvironment& environment, const Scenario& scenario, const Case& testCase)
        : environment_(environment), scenario_(scenario), case_(testCase)
    {
        result_.name = testCase.name;
        result_.line = testCase.line;
    }

    CaseResult Run()
    {
        Clock::time_point start = Clock::now();
        // Taken before the set-up so that the diagram shows it. since_ is taken after it, which
        // keeps the set-up's own writes out of the stray-write check and the listed calls.
        std::uint64_t traceStart = environment_.backplane.Trace().Now();
        std::vector<int> strayed;
        if (std::optional<std::string> problem = environment_.rack.SetUp(scenario_)) {
            Refuse(Verdict::Error, "the rack cannot be set up: " + *problem);
        } else {
            // Read after the set-up and before the program starts, so that a difference found
            // later arose during the case.
            std::vector<std::uint32_t> bridgedOutputs = BridgedOutputs();
            RunWithProgram();
            // Runs once the program has been stopped, so that its last writes are looked at too.
            // The slots found are handed to Restore along with the scenario.
            strayed = FailOnStrayWrites();
            WarnOfBridgedOutputs(bridgedOutputs);
        }
        // Before the rack is put back, which the diagram does not show.
        DrawDiagram(traceStart);
        if (!environment_.keepRack) {
            // This is tried after a failed set-up as well. If it fails, only a passed case becomes
            // an Error; any other keeps its verdict and message and gets the reason in its
            // details.
            if (std::optional<std::string> problem = environment_.rack.Restore(scenario_, strayed)) {
                std::string why = "the rack cannot be put back: " + *problem;
                if (result_.verdict == Verdict::Passed)
                    Refuse(Verdict::Error, why);
                else
                    result_.details += why + "\n";
            }
        }
        result_.seconds = SecondsSince(start);
        return result_;
    }

private:
    void Refuse(Verdict verdict, const std::string& why)
    {
        result_.verdict = verdict;
        result_.message = CaseName(case_) + ": " + why;
    }

    // A fault found once the steps are done fails a case that passed them;
    // one that failed already tells it among its details.
    void FailAfterSteps(const std::string& why)
    {
        // When two stray writes follow steps that passed, the first fails the case and gives the
        // message; by the second the verdict is Failed, so that one goes to the details.
        if (result_.verdict == Verdict::Passed)
            Refuse(Verdict::Failed, why);
        else
            result_.details += why + "\n";
    }

    // The case from its start, the rack's set-up with it, to now, of the
    // slots its file declares.
    void DrawDiagram(std::uint64_t traceStart)
    {
        // Passed and interrupted cases get no diagram.
        if (environment_.diagrams == nullptr ||
            (result_.verdict != Verdict::Failed && result_.verdict != Verdict::Error))
            return;
        CaseSpan span{traceStart, environment_.backplane.Trace().Now(), {}, {}};
        for (const RackSlot& rackSlot : scenario_.rack)
            span.slots.push_back(rackSlot.slot);
        // A pid other than 0 means that the scenario has a program and that it started, so
        // scenario_.program can be read here.
        if (programPid_ != 0)
            span.programNames[programPid_] = ProgramName(scenario_.program->command);
        std::string problem;
        if (std::optional<std::string> path =
                environment_.diagrams->Write(case_.name, environment_.backplane, span, problem))
            result_.diagram = *path;
        else
            result_.details += "the timing diagram cannot be written: " + problem + "\n";
    }

    std::vector<int> FailOnStrayWrites()
    {
        std::vector<int> slots;
        for (const StrayWrite& stray : StrayWrites(environment_.backplane, scenario_, since_)) {
            FailAfterSteps(stray.what);
            slots.push_back(stray.slot);
        }
        return slots;
    }

    void EndWhatTheProgramLeft(pid_t group)
    {
        for (pid_t pid : EndLeftBehind(group))
            FailAfterSteps("pid " + std::to_string(pid) +
                           ", started by the program, outlived it in a process group of its own, and was killed");
    }

    // The outputs of each bridged slot, in the file's order.
    std::vector<std::uint32_t> BridgedOutputs() const
    {
        // Slots that are not bridged leave no gap in the list, so whoever reads it must skip the
        // same slots.
        std::vector<std::uint32_t> outputs;
        for (const RackSlot& rackSlot : scenario_.rack) {
            if (rackSlot.bridged)
                outputs.push_back(environment_.backplane.Simulator(kRunOrigin).Snapshot(rackSlot.slot).levels.doWord);
        }
        return outputs;
    }

    void WarnOfBridgedOutputs(const std::vector<std::uint32_t>& before)
    {
        // Both lists come from the same walk over the same rack, so one index serves both, and it
        // moves on only at a bridged slot. With slots 1, 2 and 3 of which 2 and 3 are bridged,
        // place 0 is slot 2 and place 1 is slot 3. A difference only warns; the verdict stays.
        std::vector<std::uint32_t> after = BridgedOutputs();
        std::size_t at = 0;
        for (const RackSlot& rackSlot : scenario_.rack) {
            if (!rackSlot.bridged)
                continue;
            if (after[at] != before[at])
                result_.warnings.push_back("slot " + std::to_string(rackSlot.slot) +
                                           " is bridged and not put back: the case left its outputs at " +
                                           HexWord(after[at]) + " (" + HexWord(before[at]) + " before)");
            ++at;
        }
    }

    void RunWithProgram()
    {
        // Taken before the program starts, so that its very first calls count as the case's.
        since_ = environment_.backplane.Trace().Now();
        if (!scenario_.program) {
            RunSteps(nullptr);
            return;
        }
        std::string problem;
        std::optional<ProgramUnderTest> program = ProgramUnderTest::Start(scenario_.program->command, problem);
        if (!program) {
            Refuse(Verdict::Error, problem);
            return;
        }
        // Kept before the wait for readiness, so that the diagram of a case whose program never
        // got ready can still name it.
        programPid_ = static_cast<std::uint32_t>(program->Pid());
        // The pacer holds a pointer to a local object from here on, so it has to be told to watch
        // nothing before this function returns.
        environment_.pacer.Watch(&*program);
        if (std::optional<std::string> notReady = WaitUntilReady(environment_.pacer, *program, *scenario_.program)) {
            // WaitUntilReady gives a text for both ends, so the pacer is asked whether it was a
            // stop or a program that did not get ready.
            Refuse(environment_.pacer.Stopped() ? Verdict::Interrupted : Verdict::Error, *notReady);
            result_.details = OutputTails(*program, program->StateText());
        } else {
            RunSteps(&*program);
        }
        // Taken before Stop, or the report would show the end the runner brought about instead of
        // how the program stood after the steps.
        std::string state = program->StateText();
        program->Stop(kStopGrace);
        environment_.pacer.Watch(nullptr);
        // Follows Stop, so the program itself has had its grace to end before what it left is
        // looked for.
        EndWhatTheProgramLeft(program->Pid());
        // A program that never got ready has its tails already, and its verdict is Error or
        // Interrupted, so they are not added twice. A case failed just above by a process left
        // behind does get them.
        if (result_.verdict == Verdict::Failed)
            result_.details += OutputTails(*program, state);
        result_.out = program->Out();
        result_.err = program->Err();
    }

    void RunSteps(ProgramUnderTest* program)
    {
        CaseContext context{environment_.backplane, scenario_, program, environment_.pacer};
        // Set before the loop, so a case without steps passes.
        result_.verdict = Verdict::Passed;
        for (std::size_t at = 0; at < case_.steps.size(); ++at) {
            const Step& step = case_.steps[at];
            // The step runs inside this initializer, after its text is made, as braces evaluate
            // from left to right. The index counts from 1.
            StepRecord record{static_cast<int>(at + 1), step.line, StepText(scenario_, step), RunStep(context, step)};
            result_.steps.push_back(record);
            // Told before the outcome is looked at, so that the step that ends the case is
            // reported like the others.
            if (environment_.stepDone)
                environment_.stepDone(record);
            if (record.outcome.passed)
                continue;
            result_.verdict = record.outcome.interrupted ? Verdict::Interrupted : Verdict::Failed;
            result_.message =
                CaseName(case_) + ", step " + std::to_string(record.index) + ": " + record.outcome.failure;
            // An interrupted step says nothing about the program, so no calls are listed for it.
            if (!record.outcome.interrupted)
                result_.details = Details(environment_, record.outcome, since_, program);
            return;
        }
    }

    CaseEnvironment& environment_;
    const Scenario& scenario_;
    const Case& case_;
    CaseResult result_;
    std::uint64_t since_ = 0;
    std::uint32_t programPid_ = 0; // once started
};

} // namespace

CaseResult RunCase(CaseEnvironment& environment, const Scenario& scenario, const Case& testCase)
{
    return CaseRun(environment, scenario, testCase).Run();
}

} // namespace scenario
