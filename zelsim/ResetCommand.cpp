#include "ToolCommon.h"

#include "BackplanePath.h"
#include "Die.h"

namespace zelsim {

namespace {

int Run(const Subcommand& self, std::span<char*> args)
{
    ExpectArguments(self, args, {});
    // A backplane of another version, or one cut short, gives way to a new one.
    std::string path = backplane::BackplanePath();
    if (backplane::FileError error = backplane::ReplaceOutdatedBackplaneFile(path);
        error.problem != backplane::FileProblem::None)
        tool::DieFailure("backplane %s %s", path.c_str(), backplane::DescribeFileError(error).c_str());
    ToolBackplane backplane;
    backplane::AdminLock lock = backplane.Lock();
    // The bridge's slots are the devices'; it takes them out itself when it stops.
    if (std::optional<backplane::RunningService> bridge =
            backplane.Handle().RunningServiceOf(backplane::ServiceKind::Bridge))
        tool::DieBadInput("%s: zelbridge pid %u keeps slots of this backplane; stop it first", self.name, bridge->pid);
    backplane.Slots().ResetToDefaultRack();
    return 0;
}

} // namespace

const Subcommand resetCommand{
    "reset",
    "",
    nullptr,
    "the default rack, no faults, no trace",
    "Brings back the default rack (slot 1 a 16 DI / 16 DO module, slot 2 a\n"
    "32 DI / 32 DO module in loopback, slots 3 to 7 empty), with no faults and\n"
    "an empty trace. A backplane file of another version, or one cut short, is\n"
    "replaced by a new one. Refused while zelbridge runs on the backplane.\n",
    Run,
};

} // namespace zelsim
