#pragma once

// One change of the rack made other than by the six calls, as the
// backplane's trace holds it beside them (TraceCursor.h reads both back):
// an input set or pulsed, a module put in or taken out, loopback or a fault
// switched, a write or a clear a program made for a client of its own, what
// a bridge found at its device. The view that made the change records it
// (SimulatorSide.h, ModuleSide.h, BridgedSlots.h), in the thread's own ring,
// on the trace's clock.

#include <array>
#include <cstdint>
#include <string>

struct sockaddr;

namespace backplane {

// What changed. The numbers are the file's; a new kind takes a new number.
enum class ChangeKind : std::uint8_t {
    SetDi = 1,    // argument: the free inputs set
    PulseDi,      // argument: the inputs pulsed
    Insert,       // argument: ModuleArgument
    Remove,       //
    Loopback,     // argument: 1 on, 0 off
    Fault,        // argument: FaultArgument
    OpenFault,    // argument: 1 on, 0 off; slot 0
    Reset,        // slot 0: the default rack, an empty trace before this
    WriteDo,      // argument: the channels written
    ClearLatches, //
    DeviceLevels, // a bridge's poll or input edge found new levels at the device
    DeviceWrite,  // a write the device confirmed; argument: the channels written
    LinkDown,     // the device stopped answering
    LinkUp,       // the device answers again
    Wire,         // slot: the driven one; argument: WireArgument
    Unwire,       // slot: the driven one; argument: the inputs no longer driven
    Stuck,        // argument: StuckArgument
    PowerCycle,   // argument: the off time in ms
    Watchdog,     // argument: the timeout in ms, 0 for off
    WatchdogTrip, // the outputs went to the safe word, the argument
    WiredDi,      // wired inputs followed the outputs driving them; argument: the driving slot
};
inline constexpr std::uint8_t kLastChangeKind = static_cast<std::uint8_t>(ChangeKind::WiredDi);

// Which program made it, by the room it did it from. Other is a program
// that did not say: the tests and benchmarks of the core.
enum class ChangeSource : std::uint8_t {
    Other = 0,
    Zelsim,
    Serve,
    Bridge,
    Mqtt,
    Run,
};
inline constexpr std::uint8_t kLastChangeSource = static_cast<std::uint8_t>(ChangeSource::Run);

// The names the trace prints: "set_di", "zelsim".
const char* ChangeKindName(ChangeKind kind);
const char* ChangeSourceName(ChangeSource source);

// The client a change was made for, over the network: an IPv6 address, or
// an IPv4 one mapped into IPv6 (::ffff:a.b.c.d), and its port. All zero for
// none.
struct PeerAddress {
    std::array<std::uint8_t, 16> address{};
    std::uint16_t port = 0;

    bool Empty() const { return port == 0 && address == std::array<std::uint8_t, 16>{}; }
    bool operator==(const PeerAddress&) const = default;
};

// "192.168.1.5:50312", "[fe80::1]:50312"; "" for none.
std::string PeerText(const PeerAddress& peer);

// The peer of an IPv4 or IPv6 socket address; none for another family.
PeerAddress PeerAddressOf(const sockaddr* address);

// Who a view's changes are recorded as made by.
struct ChangeOrigin {
    ChangeSource source = ChangeSource::Other;
    PeerAddress peer;
};

// The levels of a slot just before and just after a change, packed as the
// slot holds them: DI in bits 0-31, DO in bits 32-63.
struct LevelChange {
    std::uint64_t before = 0;
    std::uint64_t after = 0;
};

inline constexpr std::uint32_t PackedDi(std::uint64_t levels)
{
    return static_cast<std::uint32_t>(levels);
}

inline constexpr std::uint32_t PackedDo(std::uint64_t levels)
{
    return static_cast<std::uint32_t>(levels >> 32);
}

// Insert's argument: the module's channels, and whether a bridge keeps it.
struct ModuleArgument {
    int diChannels = 0;
    int doChannels = 0;
    bool bridged = false;

    std::uint32_t Encode() const
    {
        return static_cast<std::uint32_t>(diChannels) | static_cast<std::uint32_t>(doChannels) << 8 |
               (bridged ? 1u << 16 : 0);
    }
    static ModuleArgument Decode(std::uint32_t argument)
    {
        return {static_cast<int>(argument & 0xff), static_cast<int>(argument >> 8 & 0xff), (argument >> 16 & 1) != 0};
    }
};

// Fault's argument: the faulted call (a FaultCall) and whether it is on.
struct FaultArgument {
    std::uint8_t call = 0;
    bool on = false;

    std::uint32_t Encode() const { return call | (on ? 1u << 8 : 0); }
    static FaultArgument Decode(std::uint32_t argument)
    {
        return {static_cast<std::uint8_t>(argument & 0xff), (argument >> 8 & 1) != 0};
    }
};

// Wire's argument: the driving slot, its first DO and the driven first DI
// (counting from 0), the width, and whether it inverts.
struct WireArgument {
    int fromSlot = 0;
    int fromFirst = 0;
    int toFirst = 0;
    int width = 0;
    bool inverted = false;

    std::uint32_t Encode() const
    {
        return static_cast<std::uint32_t>(fromSlot) | static_cast<std::uint32_t>(fromFirst) << 4 |
               static_cast<std::uint32_t>(toFirst) << 10 | static_cast<std::uint32_t>(width) << 16 |
               (inverted ? 1u << 24 : 0);
    }
    static WireArgument Decode(std::uint32_t argument)
    {
        return {static_cast<int>(argument & 0xf), static_cast<int>(argument >> 4 & 0x3f),
                static_cast<int>(argument >> 10 & 0x3f), static_cast<int>(argument >> 16 & 0xff),
                (argument >> 24 & 1) != 0};
    }
};

// Stuck's argument: the channel (counting from 0), whether it is an output,
// and the level: 0 high, 1 low, 2 no longer stuck (a StuckLevel).
struct StuckArgument {
    int channel = 0;
    bool output = false;
    std::uint8_t level = 0;

    std::uint32_t Encode() const
    {
        return static_cast<std::uint32_t>(channel) | (output ? 1u << 8 : 0) | static_cast<std::uint32_t>(level) << 9;
    }
    static StuckArgument Decode(std::uint32_t argument)
    {
        return {static_cast<int>(argument & 0xff), (argument >> 8 & 1) != 0,
                static_cast<std::uint8_t>(argument >> 9 & 3)};
    }
};

struct ChangeEvent {
    // As CallEvent's: nanoseconds since the trace's clock was started, once
    // read back; while recorded, the clock's own stamp.
    std::uint64_t time = 0;
    std::uint32_t pid = 0; // set by the trace
    std::uint32_t tid = 0; // set by the trace
    ChangeKind kind = ChangeKind::SetDi;
    ChangeSource source = ChangeSource::Other;
    int slot = 0; // 1 to 7; 0 for the rack as a whole
    // The slot's levels around the change; for a kind that moves none,
    // both are the levels as they stood (0 for an empty slot or the rack).
    LevelChange levels{};
    std::uint32_t argument = 0;
    PeerAddress peer;
};

} // namespace backplane
