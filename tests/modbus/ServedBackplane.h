#pragma once

// A fresh temporary backplane served by the built `zelsim serve` on a free
// loopback port, and the Modbus clients of the tests pointed at it.

#include "LoopbackPort.h"
#include "TempBackplane.h"
#include "TestProcess.h"
#include "ZelsimProcess.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class ServedBackplane {
public:
    // Starts the server with the extra arguments; throws if it does not
    // report that it serves within a few seconds.
    explicit ServedBackplane(const std::vector<std::string>& serveArgs = {});
    ~ServedBackplane();

    TempBackplane& Backplane() { return backplane_; }
    int Port() const { return port_; }
    pid_t ServerPid() const { return server_->Pid(); }
    // Stops the server with the signal and gives how it ended.
    ZelsimResult Stop(int signal);

    // modbus_client.py UNIT OPERATION ADDRESS ARGS...: its one line of
    // output, or "failed: ..." when it gave none.
    std::string Pymodbus(int unit, const std::string& operation, int address, const std::vector<int>& args) const;
    // The same, and the local port the client's connection came from ("" for
    // none), where the server records the changes it asked for.
    struct PortedReply {
        std::string reply;
        std::string fromPort;
    };
    PortedReply PymodbusFromPort(int unit, const std::string& operation, int address,
                                 const std::vector<int>& args) const;
    // mbpoll -m tcp -p PORT -a UNIT -0 -1 with the options, once; it writes
    // the values when there are any.
    ProcessResult Mbpoll(int unit, const std::vector<std::string>& options,
                         const std::vector<std::string>& values = {}) const;

private:
    // The lines modbus_client.py printed, or "failed: ..." when it gave none.
    std::vector<std::string> PymodbusLines(const std::vector<std::string>& options, int unit,
                                           const std::string& operation, int address,
                                           const std::vector<int>& args) const;

    TempBackplane backplane_;
    int port_ = 0;
    std::unique_ptr<ZelsimProcess> server_;
};

// A client of our own on a loopback port, for what no real client does:
// staying silent, sending half a frame or bytes that are no frame at all.
class RawClient {
public:
    explicit RawClient(int port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return connected_; }
    bool Send(const std::string& bytes);
    // What arrives within the timeout, up to `size` bytes; less when the
    // server closed the connection or the time ran out.
    std::string Receive(std::size_t size, std::chrono::milliseconds timeout);
    // Whether the server closes the connection within the timeout.
    bool ClosedWithin(std::chrono::milliseconds timeout);

private:
    int socket_ = -1;
    bool connected_ = false;
};

// The values mbpoll printed, one per "[n]: value" line, space-separated.
std::string MbpollValues(const std::string& out);
