/*
 * Starts the built server as a child process on a temporary backplane, then reads the port it
 * chose from the backplane's record of running services. Every client helper passes that port to a
 * program started anew for the call, so calls share no connection and keep no state but the
 * server's. RawClient stands apart: it needs just a port number and speaks through a plain socket
 * of this process.
 */
#include "ServedBackplane.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <sstream>
#include <stdexcept>

// A client that hangs on the server fails the test instead of stalling it.
constexpr std::chrono::seconds kClientTimeout{20};

// The server picks a free port itself, which no other program can take
// between the pick and the bind, and names it in its claim.
ServedBackplane::ServedBackplane(const std::vector<std::string>& serveArgs)
{
    backplane_.Sim();
    std::vector<std::string> args{"serve", "--listen", "127.0.0.1:0"};
    args.insert(args.end(), serveArgs.begin(), serveArgs.end());
    server_ = std::make_unique<ZelsimProcess>(args);
    // The wait comes before the claim is read, since the address can be looked up only once the
    // server holds one. When it fails, stopping the server also collects its error output for the
    // exception.
    if (!server_->WaitForOutput("serving backplane", std::chrono::seconds(10)))
        throw std::runtime_error("zelsim serve did not start: " + server_->Stop(SIGKILL).err);
    std::optional<backplane::RunningService> served =
        backplane_.Handle().RunningServiceOf(backplane::ServiceKind::ModbusServer);
    if (!served || served->address.find(':') == std::string::npos)
        throw std::runtime_error("zelsim serve names no address");
    port_ = std::stoi(served->address.substr(served->address.rfind(':') + 1));
}

// A server that a test has stopped itself is gone from server_ by now, hence the check.
ServedBackplane::~ServedBackplane()
{
    if (server_)
        server_->Stop(SIGKILL);
}

ZelsimResult ServedBackplane::Stop(int signal)
{
    // Dropping the process afterwards keeps the destructor from stopping it a second time.
    // ServerPid and another Stop both go through server_, so neither may follow.
    ZelsimResult result = server_->Stop(signal);
    server_.reset();
    return result;
}

// The result holds at least one line in every case, which is what lets the callers take front() or
// back() unchecked: empty output becomes a "failed: " line, and any other output gives getline at
// least one.
std::vector<std::string> ServedBackplane::PymodbusLines(const std::vector<std::string>& options, int unit,
                                                        const std::string& operation, int address,
                                                        const std::vector<int>& args) const
{
    std::vector<std::string> argv{"/usr/bin/python3", MODBUS_CLIENT_SCRIPT};
    argv.insert(argv.end(), options.begin(), options.end());
    // The script's options stand before the port, and the operation's own arguments come last.
    argv.insert(argv.end(), {std::to_string(port_), std::to_string(unit), operation, std::to_string(address)});
    for (int arg : args)
        argv.push_back(std::to_string(arg));
    ProcessResult result = TestProcess(argv).Finish(kClientTimeout);
    if (result.exitCode != 0 || result.out.empty())
        return {"failed: " + result.err};
    std::vector<std::string> lines;
    std::istringstream out(result.out);
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    return lines;
}

std::string ServedBackplane::Pymodbus(int unit, const std::string& operation, int address,
                                      const std::vector<int>& args) const
{
    return PymodbusLines({}, unit, operation, address, args).front();
}

ServedBackplane::PortedReply ServedBackplane::PymodbusFromPort(int unit, const std::string& operation, int address,
                                                               const std::vector<int>& args) const
{
    // A good run prints two lines: "from 40112" and then the reply, so the port is what follows
    // the five characters of "from ". Anything else, such as the single "failed: " line, is handed
    // on as the reply with no port.
    std::vector<std::string> lines = PymodbusLines({"--from-port"}, unit, operation, address, args);
    if (lines.size() != 2 || lines[0].rfind("from ", 0) != 0)
        return {lines.back(), ""};
    return {lines[1], lines[0].substr(5)};
}

ProcessResult ServedBackplane::Mbpoll(int unit, const std::vector<std::string>& options,
                                      const std::vector<std::string>& values) const
{
    // With -0 the references count from 0, as the addresses in the frames do. The host has to come
    // after the options and before the values, because mbpoll takes what follows the host as data
    // to write.
    std::vector<std::string> argv{"/usr/bin/mbpoll",    "-m", "tcp", "-p", std::to_string(port_), "-a",
                                  std::to_string(unit), "-0", "-1"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("127.0.0.1");
    argv.insert(argv.end(), values.begin(), values.end());
    return TestProcess(argv).Finish(kClientTimeout);
}

RawClient::RawClient(int port)
{
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connection does not throw; it is kept in connected_, and Send then returns false.
    connected_ = socket_ >= 0 && ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

RawClient::~RawClient()
{
    if (socket_ >= 0)
        ::close(socket_);
}

bool RawClient::Send(const std::string& bytes)
{
    // MSG_NOSIGNAL makes a send to a closed connection fail with an error, where SIGPIPE would end
    // the whole test program. A partly sent frame counts as a failure too.
    return connected_ &&
           ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::string RawClient::Receive(std::size_t size, std::chrono::milliseconds timeout)
{
    std::string received;
    // The deadline is fixed once, so bytes that trickle in do not prolong the wait.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (received.size() < size) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{socket_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[512];
        // Asks for no more than is still wanted: with size 10 and 4 bytes received, at most 6.
        // Bytes beyond that stay in the socket for the next Receive.
        ssize_t got = ::recv(socket_, buffer, std::min(sizeof buffer, size - received.size()), 0);
        if (got <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(got));
    }
    return received;
}

// A closed connection polls as readable, and recv then gives 0, or -1 after a reset. A waiting
// byte also ends the poll, but is consumed and gives false, so read the expected replies before
// calling this.
bool RawClient::ClosedWithin(std::chrono::milliseconds timeout)
{
    pollfd entry{socket_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0)
        return false;
    char byte;
    return ::recv(socket_, &byte, 1, MSG_DONTWAIT) <= 0;
}

std::string MbpollValues(const std::string& out)
{
    std::istringstream lines(out);
    std::string line;
    std::string values;
    while (std::getline(lines, line)) {
        // Lines that do not begin with "[" or lack "]: " are mbpoll's other text and are skipped.
        // From "[0]: \t1" the value starts at index 5, and the trim leaves "1"; with a second line
        // "[1]: \t0" the result is "1 0".
        std::size_t mark = line.find("]: ");
        if (line.empty() || line[0] != '[' || mark == std::string::npos)
            continue;
        std::string value = line.substr(mark + 3);
        value.erase(0, value.find_first_not_of(" \t"));
        values += (values.empty() ? "" : " ") + value;
    }
    return values;
}
