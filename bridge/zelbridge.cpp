// zelbridge: keeps slots of the backplane in step with real digital I/O
// modules on Modbus TCP or Modbus RTU, or on the controller's own GPIO
// lines, as its rack file lists them, until
// SIGINT or SIGTERM takes them out again.

#include "BridgeOrigin.h"
#include "ExampleRack.h"
#include "GpioRackCheck.h"
#include "RackBridge.h"
#include "RackFile.h"

#include "BackplanePath.h"
#include "BackplaneWatch.h"
#include "CheckedOutput.h"
#include "Die.h"
#include "FileLeftPolicy.h"
#include "FileToolOptions.h"
#include "OpenAndClaim.h"
#include "QueuedLog.h"
#include "RunUntilStopped.h"
#include "StopSignals.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace {

// Well within the second after which the calls take the bridge for gone.
constexpr std::chrono::milliseconds kHeartbeat(100);

void PrintHelp()
{
    std::printf("Usage: zelbridge [--rack FILE]\n"
                "       zelbridge --check [FILE]\n"
                "       zelbridge --help | --version\n\n"
                "Keeps the slots that the rack file lists in step with real digital I/O\n"
                "modules on Modbus TCP or RTU, or on GPIO lines, until SIGINT or SIGTERM takes\n"
                "them out again.\n"
                "The rack file is TOML, one [slot.N] table per bridged slot; it defaults to\n"
                "$XDG_CONFIG_HOME/zelsdk/rack.toml, else ~/.config/zelsdk/rack.toml, and must\n"
                "be yours and not writable by others. --check only checks the file, and the\n"
                "backplane's slots it lists when the backplane exists.\n"
                "One bridge runs per backplane. Exit status: 0 stopped by a signal, or the\n"
                "file checked; 1 the backplane cannot be used or is bridged already, or a GPIO\n"
                "line is held by another program; 2 the rack file is refused, nothing was\n"
                "changed.\n");
}

struct Options {
    std::string rackPath;
    bool checkOnly = false;
};

Options ParseOptions(std::span<char*> args)
{
    tool::FileToolOptions parsed = tool::ParseFileToolOptions(args, "zelbridge", "--rack", PrintHelp);
    return Options{parsed.path.value_or(bridge::DefaultRackPath()), parsed.checkOnly};
}

// The rack file, read and checked; dies, kExitBadInput, when it is refused.
// A user who has none yet is pointed at the example to start from.
bridge::RackFile LoadRackOrDie(const std::string& path)
{
    std::string error;
    std::optional<bridge::RackFile> rack = bridge::LoadRackFile(path, error);
    if (rack)
        return std::move(*rack);
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT)
        tool::DieBadInput("%s; copy and edit the example: %s", error.c_str(), bridge::ExampleRackPath().c_str());
    tool::DieBadInput("%s", error.c_str());
}

// For --check: the slots the rack lists must not hold modules of their own
// on the backplane, as a run would refuse them. A backplane that does not
// exist yet holds none, and is not made by a check.
void CheckBackplaneSlots(const bridge::RackFile& rack)
{
    std::string path = backplane::BackplanePath();
    backplane::FileError fileError;
    // The file, or its folder, missing.
    if (!backplane::StatBackplaneFile(path, fileError) && fileError.error == ENOENT)
        return;
    backplane::Backplane backplane = service::OpenBackplaneOrDie(path);
    if (std::optional<std::string> problem =
            bridge::ForeignModuleProblem(backplane.Simulator(bridge::kBridgeOrigin), rack))
        tool::DieBadInput("%s", problem->c_str());
}

// Only checks the rack file, and the backplane's slots it lists.
int CheckOnly(const bridge::RackFile& rack)
{
    CheckBackplaneSlots(rack);
    for (const std::string& absent : bridge::AbsentGpioChips(rack.slots))
        std::printf("%s\n", absent.c_str());
    std::printf("%s: %zu bridged slot%s, no errors\n", rack.path.c_str(), rack.slots.size(),
                rack.slots.size() == 1 ? "" : "s");
    tool::FinishOutput();
    return 0;
}

// A GPIO line of the rack held by another program, found once the claim
// shows no other bridge holds it. The claim is given up before dying, its
// record back as it was: a refused rack leaves the backplane alone.
void DieIfGpioLineHeld(const bridge::RackFile& rack, std::optional<backplane::ServiceClaim>& claim)
{
    if (std::optional<std::string> held = bridge::HeldGpioLine(rack.slots)) {
        claim.reset();
        tool::DieFailure("%s", held->c_str());
    }
}

// Puts the rack's modules into their slots; dies, the claim given up as
// above, when the rack is refused or the backplane cannot be locked.
void InstallOrDie(bridge::RackBridge& bridge, const std::string& path, std::optional<backplane::ServiceClaim>& claim)
{
    std::string problem;
    if (bridge.Install(problem))
        return;
    claim.reset();
    if (!problem.empty())
        tool::DieBadInput("%s", problem.c_str());
    tool::DieFailure("backplane %s cannot be locked: %s", path.c_str(), std::strerror(errno));
}

void PrintBridging(std::size_t slotCount, const std::string& path)
{
    std::printf("bridging %zu slot%s of backplane %s\n", slotCount, slotCount == 1 ? "" : "s", path.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    tool::SetProgramName("zelbridge");
    // Also ignores SIGPIPE: a broken connection is an error to report, not a
    // signal.
    tool::PrepareStandardStreams();
    Options options = ParseOptions(std::span<char*>(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)));
    bridge::RackFile rack = LoadRackOrDie(options.rackPath);
    if (options.checkOnly)
        return CheckOnly(rack);

    backplane::Backplane backplane = service::OpenBackplaneOrDie(backplane::BackplanePath());
    service::BackplaneWatch watch(backplane);
    // Before the workers start, so that none of them takes a stop for itself.
    tool::StopSignals stop = tool::StopSignals::WatchOrDie();
    std::optional<backplane::ServiceClaim> claim = service::ClaimOrDie(backplane, backplane::ServiceKind::Bridge);
    DieIfGpioLineHeld(rack, claim);

    std::size_t slotCount = rack.slots.size();
    // The workers never wait on whoever reads stderr.
    service::QueuedLog log("zelbridge", STDERR_FILENO);
    bridge::RackBridge bridge(backplane, std::move(rack), [&log](const std::string& line) { log.Line(line); });
    InstallOrDie(bridge, backplane.Path(), claim);
    bridge.StartWorkers();
    PrintBridging(slotCount, backplane.Path());
    std::optional<std::string> left = service::RunUntilStopped(stop, watch, kHeartbeat, [&bridge] { bridge.Beat(); });
    bool uninstalled = bridge.Uninstall();
    log.Drain();
    if (!uninstalled)
        tool::DieFailure("backplane %s cannot be locked to take the bridged modules out: %s", backplane.Path().c_str(),
                         std::strerror(errno));
    if (left)
        service::StopForLeftFile(backplane.Path(), *left, "the slots bridged in it reach no other program");
    // The modules are out; only now may a lost line of output fail the run.
    tool::FinishOutput();
    return 0;
}
