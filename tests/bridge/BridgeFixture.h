#pragma once

// zelbridge between the real six calls on a fresh temporary backplane and
// the pymodbus test device (modbus_device.py), over Modbus TCP on loopback
// or over Modbus RTU on a socat pseudo-terminal pair, started anew for each
// test, with the reads and device commands its tests share. Slots 4 and 5
// are units 1 and 2 of the one device, on one connection.

#include "ScopedPort.h"
#include "TempBackplane.h"
#include "TestProcess.h"
#include "Within.h"

#include "BridgedSlots.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

inline constexpr int kFirstSlot = 4;
inline constexpr int kSecondSlot = 5;
// Two bytes of channels, so that each byte's place in a frame counts.
inline constexpr int kChannels = 16;
inline constexpr std::uint32_t kUntouched = 0xdeadbeef;

enum class Link { Tcp, Rtu };

std::string LinkName(Link link);
void PrintTo(Link link, std::ostream* out);

// The device's end of the line: a loopback port, or one end of a
// pseudo-terminal pair whose other end the bridge opens. The test holds the
// device's end open itself, so that socat keeps the pair while the device
// is stopped and started again.
class DeviceLine {
public:
    DeviceLine(Link link, const std::string& directory);
    ~DeviceLine();
    DeviceLine(const DeviceLine&) = delete;
    DeviceLine& operator=(const DeviceLine&) = delete;

    std::vector<std::string> DeviceArgs() const;
    std::string RackKeys() const;
    // The loopback port of a TCP device.
    int Port() const { return port_; }

private:
    Link link_;
    int port_ = 0;
    std::string deviceEnd_;
    std::string bridgeEnd_;
    std::unique_ptr<TestProcess> socat_;
    int held_ = -1;
};

// How often the bridge polls each slot and how long it waits for a reply.
struct RackTiming {
    int pollMs = 50;
    int timeoutMs = 250;
};

class BridgeFixture : public ::testing::Test {
protected:
    // Starts the device, writes the rack file and starts the bridge, which
    // has both slots readable when this returns.
    BridgeFixture(Link link, RackTiming timing);

    void StartDevice();
    void StartBridge();

    std::optional<backplane::WordPair> Read(int slot);
    // The slot's words once a read succeeds: on a loaded machine a poll can
    // come late enough for a read to fail meanwhile.
    backplane::WordPair Words(int slot);
    bool InputsBecome(int slot, std::uint32_t word);
    bool FailsWithin(std::chrono::milliseconds limit);

    // Device commands, each answered "ok" or with what it asked for.
    std::string SetInputs(int unit, std::uint32_t word);
    std::string Coils(int unit);

    TempBackplane backplane;
    DeviceLine line;
    std::string rackPath;
    std::unique_ptr<TestProcess> device;
    std::unique_ptr<TestProcess> bridge;
    ScopedPort port;

private:
    void WriteRack(RackTiming timing);
};
