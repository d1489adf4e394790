/*
 * Reads the TOML rack file into a list of slots in ascending order, stopping at the first problem
 * with its place in the file. LoadRackFile passes the parsed root to ReadRack, which has ReadSlot
 * fill one RackFileSlot per [slot.N] table. The transport is read first, through the kTransports
 * row that names its reader, since it decides which other keys are allowed. Checks across slots,
 * such as shared serial lines, run once all of them are read. The endpoint strings at the end let
 * the bridge group slots by connection and describe them.
 */
#include "RackFile.h"

#include "EndpointChecks.h"
#include "GpioRackCheck.h"
#include "GpioRackKeys.h"

#include "ConfigFile.h"
#include "ConfigTable.h"
#include "Rack.h"
#include "UserPaths.h"

#include <toml++/toml.h>

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bridge {

namespace {

using tool::ConfigProblem;
using tool::ConfigTable;

// A key of the other transport, present where it means nothing.
std::optional<ConfigProblem> RefuseKey(ConfigTable& table, const char* key, const char* transport)
{
    const toml::node* node = table.Take(key);
    if (node == nullptr)
        return std::nullopt;
    return tool::ProblemAt(*node, std::string(key) + " is only for transport \"" + transport + "\"");
}

// Each step in the chain stores its result in problem, and the first one that is set ends the
// chain, so later keys are not read after an error. Only device is required.
std::optional<ConfigProblem> ReadSerial(ConfigTable& table, SerialLine& serial)
{
    std::string parity = "N";
    std::optional<ConfigProblem> problem;
    if ((problem = table.Required("device")) || (problem = table.Text("device", serial.device)) ||
        (problem = table.Integer("baud", 50, 4000000, serial.baud)) || (problem = table.Text("parity", parity)) ||
        (problem = table.Integer("data_bits", 5, 8, serial.dataBits)) ||
        (problem = table.Integer("stop_bits", 1, 2, serial.stopBits)))
        return problem;
    // Once this has passed, parity is exactly one letter and its first character is the whole
    // value.
    if (parity != "N" && parity != "E" && parity != "O")
        return ConfigProblem{table.Line(), "parity \"" + parity + "\" is not \"N\", \"E\" or \"O\""};
    serial.parity = parity[0];
    if (std::optional<std::string> problem = SerialLineProblem(serial.device))
        return ConfigProblem{table.Line(), "device " + serial.device + *problem};
    return std::nullopt;
}

std::optional<ConfigProblem> ReadTcp(ConfigTable& table, RackFileSlot& rackSlot)
{
    std::optional<ConfigProblem> problem;
    if ((problem = table.Required("host")) || (problem = table.Text("host", rackSlot.host)))
        return problem;
    // Placed at the host value itself rather than at the slot's table. The node can be
    // dereferenced because a slot without a host was turned away above.
    if (std::optional<std::string> hostProblem = HostProblem(rackSlot.host))
        return tool::ProblemAt(*table.Take("host"), *hostProblem);
    return table.Integer("port", 1, 65535, rackSlot.port);
}

std::optional<ConfigProblem> ReadRtu(ConfigTable& table, RackFileSlot& rackSlot)
{
    return ReadSerial(table, rackSlot.serial);
}

std::optional<ConfigProblem> ReadGpio(ConfigTable& table, RackFileSlot& rackSlot)
{
    return ReadGpioKeys(table, rackSlot.gpio);
}

// A transport's name, its reader and its own keys, which the slots of
// every other transport refuse. Another transport is another row.
struct TransportKeys {
    const char* name;
    Transport transport;
    // Reads the transport's own keys into the slot. ReadTransport calls it before it refuses the
    // keys of the other rows.
    std::optional<ConfigProblem> (*read)(ConfigTable& table, RackFileSlot& rackSlot);
    // A view that owns nothing, so it must refer to an array that lasts as long as the table.
    std::span<const char* const> keys;
};

constexpr const char* kTcpKeys[] = {"host", "port"};
constexpr const char* kRtuKeys[] = {"device", "baud", "parity", "data_bits", "stop_bits"};
constexpr TransportKeys kTransports[] = {
    {"tcp", Transport::Tcp, ReadTcp, kTcpKeys},
    {"rtu", Transport::Rtu, ReadRtu, kRtuKeys},
    {"gpio", Transport::Gpio, ReadGpio, kGpioKeys},
};

// The keys every slot has, whatever its transport, and those of the file's
// top level.
constexpr const char* kSlotKeys[] = {"transport",  "unit",       "di_channels", "do_channels",
                                     "di_address", "do_address", "poll_ms",     "timeout_ms"};
constexpr const char* kTopLevelKeys[] = {"slot"};

// Takes in the keys of all transports, not just the slot's own. A baud in a tcp slot therefore
// passes the unknown-key check and reaches RefuseKey, whose message says which transport it
// belongs to.
std::vector<std::string_view> KnownSlotKeys()
{
    std::vector<std::string_view> known(std::begin(kSlotKeys), std::end(kSlotKeys));
    for (const TransportKeys& transport : kTransports)
        known.insert(known.end(), transport.keys.begin(), transport.keys.end());
    return known;
}

const TransportKeys* FindTransport(const std::string& name)
{
    for (const TransportKeys& transport : kTransports) {
        if (name == transport.name)
            return &transport;
    }
    return nullptr;
}

// "\"tcp\" or \"rtu\"", for the error of a transport not known.
std::string TransportNames()
{
    std::string names;
    for (std::size_t at = 0; at < std::size(kTransports); ++at) {
        // With three rows, the second name gets a comma before it and the last gets "or": "tcp",
        // "rtu" or "gpio".
        if (at > 0)
            names += at + 1 == std::size(kTransports) ? " or " : ", ";
        names += "\"" + std::string(kTransports[at].name) + "\"";
    }
    return names;
}

std::optional<ConfigProblem> ReadTransport(ConfigTable& table, RackFileSlot& rackSlot)
{
    std::string name;
    std::optional<ConfigProblem> problem;
    if ((problem = table.Required("transport")) || (problem = table.Text("transport", name)))
        return problem;
    const TransportKeys* transport = FindTransport(name);
    if (transport == nullptr)
        return ConfigProblem{table.Line(), "transport \"" + name + "\" is not " + TransportNames()};
    rackSlot.transport = transport->transport;
    if ((problem = transport->read(table, rackSlot)))
        return problem;
    for (const TransportKeys& other : kTransports) {
        // Rows are told apart by address, as transport points into this same array. The loop
        // variable must stay a reference, for a copy would never match.
        if (&other == transport)
            continue;
        for (const char* key : other.keys) {
            if ((problem = RefuseKey(table, key, other.name)))
                return problem;
        }
    }
    return std::nullopt;
}

// A gpio slot's channels are its lines, and its requests need no unit,
// addresses or timeout: those keys of the Modbus transports are refused.
std::optional<ConfigProblem> ReadGpioSlot(ConfigTable& table, RackFileSlot& rackSlot)
{
    for (const char* key : {"unit", "di_channels", "do_channels", "di_address", "do_address", "timeout_ms"}) {
        // RefuseKey puts quotes around the whole name, so the inner ones here make the message end
        // in "tcp" or "rtu", each in its own quotes.
        if (std::optional<ConfigProblem> problem = RefuseKey(table, key, "tcp\" or \"rtu"))
            return problem;
    }
    rackSlot.diChannels = static_cast<int>(rackSlot.gpio.diLines.size());
    rackSlot.doChannels = static_cast<int>(rackSlot.gpio.doLines.size());
    // Set before poll_ms is read, so that a value from the file replaces it.
    rackSlot.pollMs = kGpioPollMs;
    return table.Integer("poll_ms", 5, 10000, rackSlot.pollMs);
}

std::optional<ConfigProblem> ReadSlot(int slot, const toml::table& node, RackFileSlot& rackSlot)
{
    ConfigTable table(node);
    rackSlot.slot = slot;
    rackSlot.line = table.Line();
    std::optional<ConfigProblem> problem;
    // Unknown keys are reported first, then the transport is settled, because the keys below are
    // read only for the Modbus transports.
    if ((problem = table.UnknownKey(KnownSlotKeys())) || (problem = ReadTransport(table, rackSlot)))
        return problem;
    if (rackSlot.transport == Transport::Gpio)
        return ReadGpioSlot(table, rackSlot);
    // The channel counts must be read before the addresses, whose upper limits depend on them: 16
    // inputs allow di_address up to 65520, which puts the last input at 65535. A count of at most
    // 32 lets the channels fit the 32-bit words the links exchange.
    if ((problem = table.Required("unit")) || (problem = table.Integer("unit", 1, 247, rackSlot.unit)) ||
        (problem = table.Required("di_channels")) ||
        (problem = table.Integer("di_channels", 1, 32, rackSlot.diChannels)) ||
        (problem = table.Required("do_channels")) ||
        (problem = table.Integer("do_channels", 1, 32, rackSlot.doChannels)) ||
        (problem = table.Integer("di_address", 0, 65536 - rackSlot.diChannels, rackSlot.diAddress)) ||
        (problem = table.Integer("do_address", 0, 65536 - rackSlot.doChannels, rackSlot.doAddress)) ||
        (problem = table.Integer("poll_ms", 5, 10000, rackSlot.pollMs)) ||
        (problem = table.Integer("timeout_ms", 10, 10000, rackSlot.timeoutMs)))
        return problem;
    return std::nullopt;
}

// Slots on one serial line must agree on how it is set up.
std::optional<ConfigProblem> CheckSharedLines(const std::vector<RackFileSlot>& slots)
{
    // Points into slots, which must not change while this map is in use.
    std::map<std::string, const RackFileSlot*> first;
    for (const RackFileSlot& rackSlot : slots) {
        // emplace keeps the entry already there, so each later slot is compared with the first one
        // on its line. That is enough to show that all of them agree.
        auto [at, inserted] = first.emplace(rackSlot.EndpointKey(), &rackSlot);
        if (!inserted && rackSlot.transport == Transport::Rtu && !(at->second->serial == rackSlot.serial))
            return ConfigProblem{rackSlot.line, "device " + rackSlot.serial.device + " is set up differently in slot " +
                                                    std::to_string(at->second->slot)};
    }
    return std::nullopt;
}

std::optional<ConfigProblem> ReadRack(const toml::table& root, std::vector<RackFileSlot>& slots)
{
    ConfigTable table(root);
    const std::vector<std::string_view> topLevelKeys(std::begin(kTopLevelKeys), std::end(kTopLevelKeys));
    if (std::optional<ConfigProblem> problem = table.UnknownKey(topLevelKeys))
        return problem;
    // A file without any slot table is accepted and gives an empty rack.
    const toml::node* slotNode = table.Take("slot");
    if (slotNode == nullptr)
        return std::nullopt;
    const toml::table* slotTables = slotNode->as_table();
    if (slotTables == nullptr)
        return tool::ProblemAt(*slotNode, "slot must be a table of [slot.N] tables");
    // Ordered by slot number, which gives the finished list its order.
    std::map<int, RackFileSlot> bySlot;
    for (auto&& [key, node] : *slotTables) {
        std::string_view name = key.str();
        // Only names of one character can be valid: "3" gives 3, while "12" and "03" give 0 and
        // fail the range check below.
        int slot = name.size() == 1 ? name[0] - '0' : 0;
        if (slot < 1 || slot > backplane::kSlotCount)
            return tool::ProblemAt(node, "slot " + std::string(name) + " is not 1 to " +
                                             std::to_string(backplane::kSlotCount));
        // Must come before ReadSlot, because as_table gives a null pointer for a node that is not
        // a table and the result is dereferenced there.
        if (std::optional<ConfigProblem> problem = tool::TableProblem(node, "slot." + std::string(name)))
            return problem;
        RackFileSlot rackSlot;
        if (std::optional<ConfigProblem> problem = ReadSlot(slot, *node.as_table(), rackSlot))
            return problem;
        bySlot[rackSlot.slot] = rackSlot;
    }
    for (auto& [slot, rackSlot] : bySlot)
        slots.push_back(rackSlot);
    // These checks compare slots with one another, so they need the complete list.
    if (std::optional<ConfigProblem> problem = CheckSharedLines(slots))
        return problem;
    return CheckGpioLines(slots);
}

} // namespace

// The same text means the same connection, and StartWorkers groups by it. The unit is left out so
// that several units behind one gateway share a link. An IPv6 host gets brackets to keep its
// colons apart from the port's: host ::1 with port 502 gives "tcp [::1]:502".
std::string RackFileSlot::EndpointKey() const
{
    if (transport == Transport::Gpio)
        return "gpio " + gpio.chip;
    if (transport == Transport::Rtu)
        return "rtu " + serial.device;
    bool ipv6 = host.find(':') != std::string::npos;
    return "tcp " + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Adds the unit, which tells apart Modbus slots with the same EndpointKey, as in "rtu /dev/ttyS0
// unit 3".
std::string RackFileSlot::EndpointText() const
{
    if (transport == Transport::Gpio)
        return gpio.EndpointText();
    return EndpointKey() + " unit " + std::to_string(unit);
}

std::string DefaultRackPath()
{
    return tool::ConfigHome() + "/zelsdk/rack.toml";
}

std::optional<RackFile> LoadRackFile(const std::string& path, std::string& error)
{
    RackFile rack{path, {}};
    // The callback fills rack.slots in place, and a check across slots may still fail after that.
    // The result is then nullopt, so the caller never gets a rack that did not pass.
    if (std::optional<std::string> problem =
            tool::ReadOwnConfigFile(path, [&](const toml::table& root) { return ReadRack(root, rack.slots); })) {
        error = *problem;
        return std::nullopt;
    }
    return rack;
}

} // namespace bridge
