#pragma once

// The rack file of zelbridge: which slots of the backplane are real modules
// and how each is reached (Modbus TCP or RTU, or the controller's own GPIO
// lines), read from TOML. A file with
// any error is refused whole, with the file, the line and the problem, so
// that nothing is started from half a rack.

#include "GpioSlot.h"
#include "ModbusMap.h"

#include <optional>
#include <string>
#include <vector>

namespace bridge {

enum class Transport { Tcp, Rtu, Gpio };

struct SerialLine {
    std::string device;
    int baud = 19200;
    char parity = 'N';
    int dataBits = 8;
    int stopBits = 1;

    bool operator==(const SerialLine&) const = default;
};

struct RackFileSlot {
    int slot = 0;
    int line = 0; // of its [slot.N] table, for later errors
    Transport transport = Transport::Tcp;
    std::string host;  // tcp
    int port = 502;    // tcp
    SerialLine serial; // rtu
    GpioSlot gpio;     // gpio
    int unit = 0;
    int diChannels = 0;
    int doChannels = 0;
    // Where the device's run of discrete inputs and of coils starts.
    int diAddress = modbus_map::kFirstDiscreteInput;
    int doAddress = modbus_map::kFirstCoil;
    int pollMs = 20;
    int timeoutMs = 250;

    // Slots with the same key share one connection: "tcp HOST:PORT" or
    // "rtu DEVICE"; "gpio CHIP" for a gpio slot, whose lines are its own.
    std::string EndpointKey() const;
    // What zelsim shows: the key and the unit.
    std::string EndpointText() const;
};

struct RackFile {
    std::string path;
    std::vector<RackFileSlot> slots; // in slot order
};

// $XDG_CONFIG_HOME/zelsdk/rack.toml, else ~/.config/zelsdk/rack.toml.
std::string DefaultRackPath();

// Reads and checks the rack file; nullopt with one line in error,
// "FILE:LINE: problem" (or "FILE: problem" for the file as a whole). The
// file must be the user's own and not writable by others.
std::optional<RackFile> LoadRackFile(const std::string& path, std::string& error);

} // namespace bridge
