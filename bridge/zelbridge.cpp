// zelbridge: keeps slots of the backplane in step with real digital I/O
// modules on Modbus TCP or Modbus RTU, or on the controller's own GPIO
// lines, as its rack file lists them, until
// SIGINT or SIGTERM takes them out again.

#include "GpioRackCheck.h"
#include "RackBridge.h"
#include "RackFile.h"

#include "Backplane.h"
#include "BackplanePath.h"
#include "Die.h"
#include "StopSignals.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace {

// Well within the second after which the calls take the bridge for gone.
constexpr int kHeartbeatMs = 100;

void PrintHelp()
{
    std::printf("Usage: zelbridge [--rack FILE]\n"
                "       zelbridge --check [FILE]\n\n"
                "Keeps the slots that the rack file lists in step with real digital I/O\n"
                "modules on Modbus TCP or RTU, or on GPIO lines, until SIGINT or SIGTERM takes\n"
                "them out again.\n"
                "The rack file is TOML, one [slot.N] table per bridged slot; it defaults to\n"
                "$XDG_CONFIG_HOME/zelsdk/rack.toml, else ~/.config/zelsdk/rack.toml, and must\n"
                "be yours and not writable by others. --check only checks the file.\n"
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
    Options options;
    std::optional<std::string> path;
    for (std::size_t at = 0; at < args.size(); ++at) {
        std::string_view arg(args[at]);
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            std::exit(EXIT_SUCCESS);
        } else if (arg == "--rack") {
            if (at + 1 == args.size())
                tool::DieBadInput("--rack needs a FILE");
            path = args[++at];
        } else if (arg == "--check") {
            options.checkOnly = true;
        } else if (options.checkOnly && !path && !arg.starts_with("-")) {
            path = std::string(arg);
        } else {
            tool::DieBadInput("unexpected argument '%s' (see zelbridge --help)", args[at]);
        }
    }
    options.rackPath = path ? *path : modbus::DefaultRackPath();
    return options;
}

// SIGINT and SIGTERM, blocked before the workers start so that none of them
// takes a stop for itself, arrive as a readable descriptor.
tool::StopSignals WatchStopSignals()
{
    std::string problem;
    std::optional<tool::StopSignals> stop = tool::StopSignals::Watch(problem);
    if (!stop)
        tool::DieFailure("%s", problem.c_str());
    return std::move(*stop);
}

// Beats until a stop signal comes.
void BeatUntilStopped(modbus::RackBridge& bridge, const tool::StopSignals& stop)
{
    do {
        bridge.Beat();
    } while (!stop.Wait(std::chrono::milliseconds(kHeartbeatMs)));
}

void LogLine(const std::string& line)
{
    tool::Report("%s", line.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    tool::SetProgramName("zelbridge");
    Options options = ParseOptions(std::span<char*>(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)));
    std::string error;
    std::optional<modbus::RackFile> rack = modbus::LoadRackFile(options.rackPath, error);
    if (!rack)
        tool::DieBadInput("%s", error.c_str());
    if (options.checkOnly) {
        for (const std::string& absent : modbus::AbsentGpioChips(rack->slots))
            std::printf("%s\n", absent.c_str());
        std::printf("%s: %zu bridged slot%s, no errors\n", rack->path.c_str(), rack->slots.size(),
                    rack->slots.size() == 1 ? "" : "s");
        return 0;
    }

    std::string path = zelsdk::BackplanePath();
    zelsdk::FileError fileError;
    std::optional<zelsdk::Backplane> backplane = zelsdk::Backplane::Open(path, fileError);
    if (!backplane)
        tool::DieFailure("backplane %s %s", path.c_str(), zelsdk::DescribeFileError(fileError).c_str());
    // A broken connection is an error to report, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    tool::StopSignals stop = WatchStopSignals();
    std::optional<zelsdk::BridgeClaim> claim = backplane->ClaimBridge(static_cast<std::uint32_t>(::getpid()));
    if (!claim && errno == EAGAIN) {
        std::optional<std::uint32_t> pid = backplane->RunningBridgePid();
        tool::DieFailure("backplane %s is already bridged by pid %u", path.c_str(), pid ? *pid : 0u);
    }
    if (!claim)
        tool::DieFailure("backplane %s cannot be locked for bridging: %s", path.c_str(), std::strerror(errno));

    if (std::optional<std::string> held = modbus::HeldGpioLine(rack->slots)) {
        claim.reset();
        tool::DieFailure("%s", held->c_str());
    }

    std::size_t slotCount = rack->slots.size();
    modbus::RackBridge bridge(*backplane, std::move(*rack), LogLine);
    std::string problem;
    if (!bridge.Install(problem)) {
        // The record back as it was: a refused rack leaves the backplane alone.
        claim.reset();
        if (!problem.empty())
            tool::DieBadInput("%s", problem.c_str());
        tool::DieFailure("backplane %s cannot be locked: %s", path.c_str(), std::strerror(errno));
    }
    bridge.StartWorkers();
    std::printf("bridging %zu slot%s of backplane %s\n", slotCount, slotCount == 1 ? "" : "s", path.c_str());
    std::fflush(stdout);
    BeatUntilStopped(bridge, stop);
    if (!bridge.Uninstall())
        tool::DieFailure("backplane %s cannot be locked to take the bridged modules out: %s", path.c_str(),
                         std::strerror(errno));
    return 0;
}
