/*
 * Serves the rack over Modbus TCP until a signal, a failed wait or the loss of the backplane file
 * ends the loop. Run first claims the server's role on the backplane, then opens the listening
 * socket, then records the bound address in the claim. While the loop runs, the server reports
 * through two callbacks: its lines go to a queued log on stderr, its number of clients to the
 * claim. The reason the loop ended decides how the command exits.
 */
#include "ToolCommon.h"

#include "Die.h"
#include "FileLeftPolicy.h"
#include "ListenAddress.h"
#include "OpenAndClaim.h"
#include "QueuedLog.h"
#include "RackServer.h"
#include "StopSignals.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace zelsim {

namespace {

// A loopback address: without --listen, clients on other hosts cannot connect.
constexpr const char* kDefaultListen = "127.0.0.1:1502";

struct Config {
    modbus::ListenAddress listen;
    bool readOnly = false;
};

// The address is parsed once, after the loop, so the default text goes through the same parser as
// a given one. With --listen given twice only the last value counts.
Config ParseConfig(const Subcommand& self, std::span<char*> args)
{
    Config config;
    const char* listenText = kDefaultListen;
    for (std::size_t at = 0; at < args.size(); ++at) {
        std::string_view arg(args[at]);
        if (arg == "--read-only") {
            config.readOnly = true;
        } else if (arg == "--listen") {
            if (at + 1 == args.size())
                tool::DieBadInput("%s: --listen needs ADDR:PORT", self.name);
            listenText = args[++at];
        } else {
            tool::DieBadInput("%s: unexpected argument '%s' (usage: %s)", self.name, args[at],
                              UsageOf(self, self.arguments).c_str());
        }
    }
    std::string problem;
    std::optional<modbus::ListenAddress> listen = modbus::ParseListenAddress(listenText, problem);
    if (!listen)
        tool::DieBadInput("%s: listen address '%s' %s", self.name, listenText, problem.c_str());
    config.listen = *listen;
    return config;
}

int Run(const Subcommand& self, std::span<char*> args)
{
    Config config = ParseConfig(self, args);
    ToolBackplane backplane;
    // Claimed before the socket is opened, so a second server for this backplane is turned away
    // even when it asks for another port.
    backplane::ServiceClaim claim = service::ClaimOrDie(backplane.Handle(), backplane::ServiceKind::ModbusServer);
    std::optional<backplane::UniqueFd> listener = modbus::OpenListener(config.listen);
    if (!listener)
        tool::DieFailure("serve: cannot listen on %s: %s", modbus::FormatSocketAddress(config.listen.address).c_str(),
                         std::strerror(errno));
    // Asked of the socket, not copied from the option: with port 0 the system picks the port, and
    // the claim and the line on stdout must show the picked one.
    std::string address = modbus::LocalAddressOf(listener->Get());
    // Between the claim and this call the address is empty, which zelsim status shows as
    // "starting".
    claim.SetAddress(address);
    // SIGINT and SIGTERM stop the server's loop between two requests.
    tool::StopSignals stop = tool::StopSignals::WatchOrDie();

    modbus::ServerOptions options;
    options.readOnly = config.readOnly;
    // The loop never waits on whoever reads stderr.
    service::QueuedLog log("zelsim serve", STDERR_FILENO);
    // The callbacks hold references to log and claim. Both are declared before server and so are
    // destroyed after it; keep that order.
    modbus::ServerReports reports{[&log](const std::string& line) { log.Line(line); },
                                  [&claim](int clients) { claim.SetClientCount(clients); }};
    // The listening descriptor moves into the server here, so listener must not be used below.
    modbus::RackServer server(std::move(*listener), backplane.Handle(), options, reports);
    std::printf("serving backplane %s on %s%s\n", backplane.Path().c_str(), address.c_str(),
                config.readOnly ? " (read-only)" : "");
    // stdout is fully buffered when it is a pipe or a file; without the flush, a script waiting
    // for this line would see nothing while the loop runs.
    std::fflush(stdout);
    modbus::ServeEnd end = server.Run(stop.Fd());
    // Comes before the switch because a branch that ends the process does not return to this
    // scope, and lines still queued have to be written first.
    log.Drain();
    switch (end.kind) {
    case modbus::ServeEnd::Kind::Stopped:
        break;
    case modbus::ServeEnd::Kind::PollFailed:
        // DieFailure does not return, so this case needs no break and does not run on into the
        // next.
        tool::DieFailure("serve: waiting for clients failed: %s", std::strerror(errno));
    case modbus::ServeEnd::Kind::FileLeft:
        service::StopForLeftFile(backplane.Path(), end.fileLeft,
                                 "what clients changed in it would reach no other program");
    }
    return 0;
}

} // namespace

const Subcommand serveCommand{
    "serve",
    "[--listen ADDR:PORT] [--read-only]",
    nullptr,
    "serve the rack to Modbus TCP clients",
    "Serves the rack to Modbus TCP clients until SIGINT or SIGTERM, then exits 0.\n"
    "Listens on 127.0.0.1:1502 unless --listen gives a numeric ADDR:PORT\n"
    "(an IPv6 address in brackets; port 0 picks a free one). Modbus has no\n"
    "authentication: whoever reaches the address can drive every slot.\n"
    "The unit id is the slot. Coil n-1 is DO channel n, discrete input n-1 DI\n"
    "channel n. Input registers 0-11: the words DI, DO, DI high latch, DO high\n"
    "latch, DI low latch, DO low latch, two registers each, high half first.\n"
    "Holding registers: 0-1 the DO word, 2-3 the DI word, 4 latch clear (write\n"
    "any value; reads 0). --read-only answers every write with exception 1.\n"
    "One server per backplane; each client's connect and disconnect is a line\n"
    "on stderr, and a client silent for 30 s is dropped. When the backplane file\n"
    "is removed, replaced or cut short, the server says so and exits 1.\n",
    Run,
};

} // namespace zelsim
