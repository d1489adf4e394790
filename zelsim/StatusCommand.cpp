#include "SlotFormat.h"
#include "ToolCommon.h"

namespace zelsim {

namespace {

int Run(const Subcommand& self, std::span<char*> args)
{
    ExpectArguments(self, args, {});
    ToolBackplane backplane;
    PrintStatus(stdout, backplane);
    return 0;
}

} // namespace

const Subcommand statusCommand{
    "status",
    "",
    nullptr,
    "the 7 slots as a table",
    "Shows the 7 slots as a table: channels (DI/DO), DI, DO, the four latches in\n"
    "hex, loopback and faults, and whether uart_Open is made to fail.\n",
    Run,
};

} // namespace zelsim
