// zelbridge: keeps slots of the backplane in step with real digital I/O
// modules on Modbus TCP or Modbus RTU, as its rack file lists them, until
// SIGINT or SIGTERM takes them out again.

#include "RackBridge.h"
#include "RackFile.h"

#include "Backplane.h"
#include "BackplanePath.h"
#include "UniqueFd.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace {

constexpr int kExitUnusableBackplane = 1;
constexpr int kExitBadInput = 2;
// Well within the second after which the calls take the bridge for gone.
constexpr int kHeartbeatMs = 100;

// Ends the process through std::exit, which does not run the destructors of locals on the stack,
// so whatever must be undone has to be undone before the call. The format attribute lets the
// compiler check the arguments against the format.
[[noreturn]] __attribute__((format(printf, 2, 3))) void Die(int status, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::fputs("zelbridge: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::exit(status);
}

void PrintHelp()
{
    std::printf("Usage: zelbridge [--rack FILE]\n"
                "       zelbridge --check [FILE]\n\n"
                "Keeps the slots that the rack file lists in step with real digital I/O\n"
                "modules on Modbus TCP or RTU, until SIGINT or SIGTERM takes them out again.\n"
                "The rack file is TOML, one [slot.N] table per bridged slot; it defaults to\n"
                "$XDG_CONFIG_HOME/zelsdk/rack.toml, else ~/.config/zelsdk/rack.toml, and must\n"
                "be yours and not writable by others. --check only checks the file.\n"
                "One bridge runs per backplane. Exit status: 0 stopped by a signal, or the\n"
                "file checked; 1 the backplane cannot be used or is bridged already; 2 the\n"
                "rack file is refused, nothing was changed.\n");
}

struct Options {
    std::string rackPath;
    bool checkOnly = false;
};

// Reads from left to right. A bare FILE counts only after --check and while no path is set:
// "--check a.toml" checks a.toml, but "a.toml --check" is refused as an unexpected argument. When
// --rack is given twice, the last one holds.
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
                Die(kExitBadInput, "--rack needs a FILE");
            // The word after --rack is taken as it stands, even one that begins with a dash.
            // Advancing the index here keeps the loop from reading it again as an option.
            path = args[++at];
        } else if (arg == "--check") {
            options.checkOnly = true;
        } else if (options.checkOnly && !path && !arg.starts_with("-")) {
            path = std::string(arg);
        } else {
            Die(kExitBadInput, "unexpected argument '%s' (see zelbridge --help)", args[at]);
        }
    }
    options.rackPath = path ? *path : modbus::DefaultRackPath();
    return options;
}

// SIGINT and SIGTERM, blocked in every thread, arrive as a readable
// descriptor; a broken connection is an error to report, not a signal.
zelsdk::UniqueFd StopSignals()
{
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // A signal reaches a signalfd only while it is blocked; otherwise its default action would end
    // the process with the slots still bridged.
    if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0)
        Die(kExitUnusableBackplane, "cannot block SIGINT and SIGTERM: %s", std::strerror(errno));
    zelsdk::UniqueFd stop(::signalfd(-1, &signals, SFD_CLOEXEC));
    if (!stop.Valid())
        Die(kExitUnusableBackplane, "cannot watch for SIGINT and SIGTERM: %s", std::strerror(errno));
    return stop;
}

// Beats until a stop signal comes.
void BeatUntilStopped(modbus::RackBridge& bridge, int stopFd)
{
    for (;;) {
        bridge.Beat();
        pollfd entry{stopFd, POLLIN, 0};
        // The timeout also paces the beats: 0 comes back after 100 ms without a signal and the
        // loop beats again. An EINTR only makes the next beat come early.
        int ready = ::poll(&entry, 1, kHeartbeatMs);
        if (ready > 0)
            return;
        if (ready < 0 && errno != EINTR)
            Die(kExitUnusableBackplane, "waiting for a stop signal failed: %s", std::strerror(errno));
    }
}

void LogLine(const std::string& line)
{
    std::fprintf(stderr, "zelbridge: %s\n", line.c_str());
}

} // namespace

// Goes from the steps that change nothing to those that do: options and rack file first, then the
// backplane, the claim and the installed slots. A refusal thus comes as early as it can.
int main(int argc, char** argv)
{
    Options options = ParseOptions(std::span<char*>(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)));
    std::string error;
    std::optional<modbus::RackFile> rack = modbus::LoadRackFile(options.rackPath, error);
    if (!rack)
        Die(kExitBadInput, "%s", error.c_str());
    // A check ends before the backplane is opened, so it works without one and beside a running
    // bridge.
    if (options.checkOnly) {
        std::printf("%s: %zu bridged slot%s, no errors\n", rack->path.c_str(), rack->slots.size(),
                    rack->slots.size() == 1 ? "" : "s");
        return 0;
    }

    std::string path = zelsdk::BackplanePath();
    zelsdk::FileError fileError;
    std::optional<zelsdk::Backplane> backplane = zelsdk::Backplane::Open(path, fileError);
    if (!backplane)
        Die(kExitUnusableBackplane, "backplane %s %s", path.c_str(), zelsdk::DescribeFileError(fileError).c_str());
    // Comes before StartWorkers because new threads inherit the signal mask. A signal that arrives
    // during the installation stays pending, and the first poll then finds it, so the slots are
    // still taken out in order.
    zelsdk::UniqueFd stop = StopSignals();
    std::optional<zelsdk::BridgeClaim> claim = backplane->ClaimBridge(static_cast<std::uint32_t>(::getpid()));
    // EAGAIN means another process holds the claim. Its pid is looked up only afterwards and may
    // be gone by then, in which case the message says pid 0.
    if (!claim && errno == EAGAIN) {
        std::optional<std::uint32_t> pid = backplane->RunningBridgePid();
        Die(kExitUnusableBackplane, "backplane %s is already bridged by pid %u", path.c_str(), pid ? *pid : 0u);
    }
    if (!claim)
        Die(kExitUnusableBackplane, "backplane %s cannot be locked for bridging: %s", path.c_str(),
            std::strerror(errno));

    // Read now, as the rack is moved into the bridge on the next line.
    std::size_t slotCount = rack->slots.size();
    modbus::RackBridge bridge(*backplane, std::move(*rack), LogLine);
    std::string problem;
    if (!bridge.Install(problem)) {
        // The record back as it was: a refused rack leaves the backplane alone.
        claim.reset();
        // A problem text means the rack itself was refused, status 2; an empty one means that the
        // backplane could not be locked, status 1.
        if (!problem.empty())
            Die(kExitBadInput, "%s", problem.c_str());
        Die(kExitUnusableBackplane, "backplane %s cannot be locked: %s", path.c_str(), std::strerror(errno));
    }
    bridge.StartWorkers();
    std::printf("bridging %zu slot%s of backplane %s\n", slotCount, slotCount == 1 ? "" : "s", path.c_str());
    // Standard output to a pipe or file is buffered in full, so without the flush the line would
    // not show while the bridge runs.
    std::fflush(stdout);
    BeatUntilStopped(bridge, stop.Get());
    // The claim is still held here, and is let go only when main returns, after the slots are out.
    if (!bridge.Uninstall())
        Die(kExitUnusableBackplane, "backplane %s cannot be locked to take the bridged modules out: %s", path.c_str(),
            std::strerror(errno));
    return 0;
}
