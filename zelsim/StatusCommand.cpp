/*
 * Shows the state of the whole backplane as one text: the slot table, wires and module faults,
 * bridged slots, then the running server and publisher. Run has each part write to a stream in
 * memory, checks that the backplane file was not cut short during the reads, and only then copies
 * the text to stdout.
 */
#include "BridgedSlotText.h"
#include "RigText.h"
#include "SlotFormat.h"
#include "ToolCommon.h"

#include "Die.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zelsim {

namespace {

// Only while a server runs, so the table reads as before otherwise.
void PrintServer(std::FILE* out, ToolBackplane& backplane)
{
    std::optional<backplane::RunningService> server =
        backplane.Handle().RunningServiceOf(backplane::ServiceKind::ModbusServer);
    if (!server)
        return;
    // zelsim serve claims the backplane before it listens and records its address afterwards; in
    // between, the pid is known and the address is empty.
    if (server->address.empty()) {
        std::fprintf(out, "modbus server: pid %u, starting\n", server->pid);
        return;
    }
    std::fprintf(out, "modbus server: pid %u on %s, %d client%s\n", server->pid, server->address.c_str(),
                 server->clientCount, server->clientCount == 1 ? "" : "s");
}

// Only while a zelmqtt publishes this backplane.
void PrintMqtt(std::FILE* out, ToolBackplane& backplane)
{
    if (std::optional<backplane::RunningService> mqtt =
            backplane.Handle().RunningServiceOf(backplane::ServiceKind::Mqtt))
        std::fprintf(out, "mqtt publisher: zelmqtt pid %u\n", mqtt->pid);
}

int Run(const Subcommand& self, std::span<char*> args)
{
    ExpectArguments(self, args, {});
    ToolBackplane backplane;
    // Written out only once the whole table is read: a table read from a
    // file cut short meanwhile would show zeros.
    char* text = nullptr;
    // open_memstream allocates the buffer and grows it as the parts write. text and size can be
    // relied on only after the stream is flushed or closed.
    std::size_t size = 0;
    std::FILE* table = ::open_memstream(&text, &size);
    if (table == nullptr)
        tool::DieFailure("cannot build the status table: %s", std::strerror(errno));
    PrintStatus(table, backplane);
    PrintRig(table, backplane);
    PrintBridgedSlots(table, backplane);
    PrintServer(table, backplane);
    PrintMqtt(table, backplane);
    // Closing brings text and size up to date. The buffer outlives the stream and belongs to this
    // function, which frees it below.
    std::fclose(table);
    // Has to stay after the last read and before the write: when the file was cut short this call
    // ends the command, and nothing of the table has reached stdout.
    DieIfCutShort(backplane);
    std::fwrite(text, 1, size, stdout);
    std::free(text);
    return 0;
}

} // namespace

const Subcommand statusCommand{
    "status",
    "",
    nullptr,
    "the 7 slots as a table",
    "Shows the 7 slots as a table: channels (DI/DO), DI, DO, the four latches in\n"
    "hex, loopback and faults, and whether uart_Open is made to fail; a line\n"
    "for each wire (wire 2:DO1-8 5:DI9-16) and for each module with stuck\n"
    "channels, a watchdog or its power off; and the\n"
    "Modbus server (zelsim serve) while one runs: its pid, address and clients;\n"
    "and the zelmqtt that publishes the backplane, while one does.\n"
    "Each slot that zelbridge keeps in step with a real module gets a line of\n"
    "its own: the bridge, the endpoint (tcp HOST:PORT unit N, rtu DEVICE unit N,\n"
    "or gpio CHIP with its DI and DO lines), the link (up exactly while the\n"
    "library's calls may use the slot; down with what fails them), the time\n"
    "since the last poll the device answered and the last error.\n",
    Run,
};

} // namespace zelsim
