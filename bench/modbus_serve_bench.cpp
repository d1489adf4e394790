// Requests per second that `zelsim serve` answers, beside a bare libmodbus
// server with a static mapping of the same size (32 coils, 32 discrete
// inputs, 5 holding and 12 input registers), each in a process of its own
// on loopback, asked by the same libmodbus client the same requests one
// after another. After the usual table, each rate is shown as a share of
// the bare server's, against the target of 0.9.

#include "LoopbackPort.h"
#include "ModbusMap.h"
#include "RatioReporter.h"
#include "TemporaryBackplane.h"

#include <benchmark/benchmark.h>
#include <modbus.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kTargetShare = 0.9;
constexpr const char* kRate = "requests_per_second";

// The baseline: libmodbus's own server loop on a static mapping, for one
// client, until it goes.
[[noreturn]] void RunBareServer(int port)
{
    modbus_t* context = modbus_new_tcp("127.0.0.1", port);
    modbus_mapping_t* mapping = modbus_mapping_new(backplane::kMaxChannels, backplane::kMaxChannels,
                                                   modbus_map::kHoldingRegisterCount, modbus_map::kInputRegisterCount);
    int listener = context != nullptr && mapping != nullptr ? modbus_tcp_listen(context, 1) : -1;
    if (listener < 0 || modbus_tcp_accept(context, &listener) < 0)
        ::_exit(1);
    std::uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        int length = modbus_receive(context, request);
        if (length > 0)
            modbus_reply(context, request, length, mapping);
        else if (length < 0)
            ::_exit(0);
    }
}

// A server in a child process, and a libmodbus client connected to it.
class ServerUnderTest {
public:
    explicit ServerUnderTest(bool bare) : port_(FreeLoopbackPort())
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            // Its lines about clients would drown the table.
            int devNull = ::open("/dev/null", O_WRONLY);
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
            if (bare)
                RunBareServer(port_);
            std::string listen = "127.0.0.1:" + std::to_string(port_);
            ::execl(ZELSIM_PATH, ZELSIM_PATH, "serve", "--listen", listen.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        client_ = modbus_new_tcp("127.0.0.1", port_);
        modbus_set_slave(client_, 1);
        // The child needs a moment to listen.
        for (int attempt = 0; attempt < 500 && modbus_connect(client_) != 0; ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    ~ServerUnderTest()
    {
        modbus_close(client_);
        modbus_free(client_);
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

    ServerUnderTest(const ServerUnderTest&) = delete;
    ServerUnderTest& operator=(const ServerUnderTest&) = delete;

    modbus_t* Client() { return client_; }

private:
    int port_;
    pid_t pid_ = -1;
    modbus_t* client_ = nullptr;
};

template <typename Request>
void Serve(benchmark::State& state, bool bare, Request request)
{
    ServerUnderTest server(bare);
    for (auto _ : state) {
        if (request(server.Client()) < 0) {
            state.SkipWithError(modbus_strerror(errno));
            break;
        }
    }
    state.counters[kRate] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

int ReadInputRegisters(modbus_t* client)
{
    std::uint16_t registers[modbus_map::kInputRegisterCount];
    return modbus_read_input_registers(client, modbus_map::FirstRegisterOf(modbus_map::InputWord::Di),
                                       modbus_map::kInputRegisterCount, registers);
}

int ReadCoils(modbus_t* client)
{
    std::uint8_t coils[16];
    return modbus_read_bits(client, modbus_map::CoilOf(1), 16, coils);
}

int WriteDoWord(modbus_t* client)
{
    static std::uint16_t word = 0;
    word ^= 0x00ff;
    std::uint16_t registers[modbus_map::kRegistersPerWord] = {0, word};
    return modbus_write_registers(client, modbus_map::kDoWordRegister, modbus_map::kRegistersPerWord, registers);
}

void BM_BareReadInputRegisters(benchmark::State& state)
{
    Serve(state, true, ReadInputRegisters);
}
void BM_ServeReadInputRegisters(benchmark::State& state)
{
    Serve(state, false, ReadInputRegisters);
}
void BM_BareReadCoils(benchmark::State& state)
{
    Serve(state, true, ReadCoils);
}
void BM_ServeReadCoils(benchmark::State& state)
{
    Serve(state, false, ReadCoils);
}
void BM_BareWriteDoWord(benchmark::State& state)
{
    Serve(state, true, WriteDoWord);
}
void BM_ServeWriteDoWord(benchmark::State& state)
{
    Serve(state, false, WriteDoWord);
}

BENCHMARK(BM_BareReadInputRegisters)->UseRealTime();
BENCHMARK(BM_ServeReadInputRegisters)->UseRealTime();
BENCHMARK(BM_BareReadCoils)->UseRealTime();
BENCHMARK(BM_ServeReadCoils)->UseRealTime();
BENCHMARK(BM_BareWriteDoWord)->UseRealTime();
BENCHMARK(BM_ServeWriteDoWord)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The served rack is a fresh one, not the user's.
    TemporaryBackplane temporary;
    std::vector<BenchRatio> ratios;
    for (const char* request : {"ReadInputRegisters", "ReadCoils", "WriteDoWord"})
        ratios.push_back(BenchRatio{std::string("BM_Serve") + request + "/real_time",
                                    std::string("BM_Bare") + request + "/real_time", kRate, kTargetShare,
                                    RatioGoal::AtLeast});
    return RunBenchmarksWithRatios(argc, argv, std::move(ratios));
}
