/*
 * Brings up the rig the bridge tests run on: a Modbus device process, the line to it, a rack file
 * and zelbridge. DeviceLine settles the endpoint first, and both the device's arguments and the
 * rack file's keys are drawn from it, so the two programs meet on one port or one tty pair. Tests
 * then change or inspect the device through its command channel and look at the rack through the
 * zelsdk calls, so each side can be checked against the other.
 */
#include "BridgeFixture.h"

#include "ModbusMap.h"

#include "LoopbackPort.h"
#include "zelsdk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string LinkName(Link link)
{
    return link == Link::Tcp ? "Tcp" : "Rtu";
}

void PrintTo(Link link, std::ostream* out)
{
    *out << LinkName(link);
}

DeviceLine::DeviceLine(Link link, const std::string& directory) : link_(link)
{
    if (link == Link::Tcp) {
        port_ = FreeLoopbackPort();
        return;
    }
    deviceEnd_ = directory + "/device-tty";
    bridgeEnd_ = directory + "/bridge-tty";
    socat_ = std::make_unique<TestProcess>(std::vector<std::string>{
        "/usr/bin/socat", "pty,raw,echo=0,link=" + deviceEnd_, "pty,raw,echo=0,link=" + bridgeEnd_});
    struct stat status {};
    // socat makes the two links some time after it starts, so the open below has to wait for them.
    Within(5s, [&] { return ::stat(deviceEnd_.c_str(), &status) == 0 && ::stat(bridgeEnd_.c_str(), &status) == 0; });
    // Held so that a killed device's close is not the last on this end, which would hang up the
    // pseudo-terminal under socat.
    held_ = ::open(deviceEnd_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

DeviceLine::~DeviceLine()
{
    if (held_ >= 0)
        ::close(held_);
}

std::vector<std::string> DeviceLine::DeviceArgs() const
{
    if (link_ == Link::Tcp)
        return {"tcp", std::to_string(port_)};
    return {"rtu", deviceEnd_};
}

// Over RTU this names the opposite end of the pair from DeviceArgs; over TCP both carry the same
// port.
std::string DeviceLine::RackKeys() const
{
    if (link_ == Link::Tcp)
        return "transport = \"tcp\"\nhost = \"127.0.0.1\"\nport = " + std::to_string(port_) + "\n";
    return "transport = \"rtu\"\ndevice = \"" + bridgeEnd_ + "\"\n";
}

// The line needs the backplane's directory, so backplane must be declared before line in the
// class.
BridgeFixture::BridgeFixture(Link link, RackTiming timing) : line(link, backplane.Directory())
{
    backplane.Sim();
    StartDevice();
    WriteRack(timing);
    StartBridge();
}

void BridgeFixture::StartDevice()
{
    std::vector<std::string> argv{"/usr/bin/python3", MODBUS_DEVICE_SCRIPT};
    for (const std::string& arg : line.DeviceArgs())
        argv.push_back(arg);
    argv.push_back("1");
    argv.push_back("2");
    // The new process is built before the old one is destroyed, so a running device must be
    // stopped first to free its port or tty.
    device = std::make_unique<TestProcess>(argv);
    ASSERT_TRUE(device->WaitForOutput("ready", 10s));
}

void BridgeFixture::WriteRack(RackTiming timing)
{
    rackPath = backplane.Directory() + "/rack.toml";
    std::ofstream rack(rackPath);
    for (int slot : {kFirstSlot, kSecondSlot}) {
        // Units count from 1 at the first slot: slot 4 gets 4 - 4 + 1 = 1, slot 5 gets 2.
        rack << "[slot." << slot << "]\n"
             << line.RackKeys() << "unit = " << slot - kFirstSlot + 1 << "\ndi_channels = " << kChannels
             << "\ndo_channels = " << kChannels << "\npoll_ms = " << timing.pollMs
             << "\ntimeout_ms = " << timing.timeoutMs << "\n";
    }
    rack.close();
    ::chmod(rackPath.c_str(), 0600);
}

void BridgeFixture::StartBridge()
{
    bridge = std::make_unique<TestProcess>(std::vector<std::string>{ZELBRIDGE_PATH, "--rack", rackPath});
    ASSERT_TRUE(bridge->WaitForOutput("bridging 2 slots", 5s)) << bridge->Finish(0ms).err;
    // The printed line alone does not show that the slots can be read, so both must also answer a
    // call.
    ASSERT_TRUE(Within(5s, [&] { return Read(kFirstSlot) && Read(kSecondSlot); })) << bridge->Finish(0ms).err;
}

std::optional<backplane::WordPair> BridgeFixture::Read(int slot)
{
    std::uint32_t di = 0;
    std::uint32_t dout = 0;
    if (zel_ReadDIO(port.Get(), slot, kChannels, kChannels, &di, &dout) == 0)
        return std::nullopt;
    return backplane::WordPair{di, dout};
}

backplane::WordPair BridgeFixture::Words(int slot)
{
    std::optional<backplane::WordPair> words;
    Within(2s, [&] { return (words = Read(slot)).has_value(); });
    EXPECT_TRUE(words) << "slot " << slot << " cannot be read";
    // After a failed wait the caller still gets a pair to compare, not an empty optional.
    return words.value_or(backplane::WordPair{kUntouched, kUntouched});
}

bool BridgeFixture::InputsBecome(int slot, std::uint32_t word)
{
    return Within(2s, [&] {
        std::optional<backplane::WordPair> words = Read(slot);
        // A failed read counts as not yet, and the wait goes on.
        return words && words->diWord == word;
    });
}

bool BridgeFixture::FailsWithin(std::chrono::milliseconds limit)
{
    // One failed read is enough, and only the first slot is asked.
    return Within(limit, [&] { return !Read(kFirstSlot); });
}

// The rack file leaves the device's addresses to the map's.
std::string BridgeFixture::SetInputs(int unit, std::uint32_t word)
{
    return device->Ask("inputs " + std::to_string(unit) + " " + std::to_string(modbus_map::DiscreteInputOf(1)) + " " +
                       std::to_string(kChannels) + " " + std::to_string(word));
}

// Asks the device itself, past the bridge, and returns its reply as text, such as "0x9".
std::string BridgeFixture::Coils(int unit)
{
    return device->Ask("coils " + std::to_string(unit) + " " + std::to_string(modbus_map::CoilOf(1)) + " " +
                       std::to_string(kChannels));
}
