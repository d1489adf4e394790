#include "RackFile.h"

#include "EndpointChecks.h"
#include "GpioRackCheck.h"
#include "GpioRackKeys.h"
#include "RackFileWords.h"

#include "OwnFile.h"
#include "Rack.h"
#include "RackProblem.h"
#include "UserPaths.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bridge {

namespace {

int LineOf(const toml::node& node)
{
    return static_cast<int>(node.source().begin.line);
}

// The keys of one [slot.N] table, each read and checked for its type and
// range; the keys no transport knows are refused before any of that, so
// that a misspelt key is named rather than reported missing.
class SlotTable {
public:
    explicit SlotTable(const toml::table& table) : table_(table) {}

    std::optional<RackProblem> Integer(const char* key, int low, int high, int& value, bool required)
    {
        const toml::node* node = Take(key);
        if (node == nullptr)
            return Missing(key, required);
        const toml::value<std::int64_t>* number = node->as_integer();
        if (number == nullptr)
            return RackProblem{LineOf(*node), std::string(key) + " must be an integer"};
        if (number->get() < low || number->get() > high)
            return RackProblem{LineOf(*node), std::string(key) + " " + std::to_string(number->get()) + " is not " +
                                                  std::to_string(low) + " to " + std::to_string(high)};
        value = static_cast<int>(number->get());
        return std::nullopt;
    }

    std::optional<RackProblem> Text(const char* key, std::string& value, bool required)
    {
        const toml::node* node = Take(key);
        if (node == nullptr)
            return Missing(key, required);
        const toml::value<std::string>* text = node->as_string();
        if (text == nullptr)
            return RackProblem{LineOf(*node), std::string(key) + " must be a string"};
        if (text->get().empty())
            return RackProblem{LineOf(*node), std::string(key) + " must not be empty"};
        value = text->get();
        return std::nullopt;
    }

    // A key of the other transport, present where it means nothing.
    std::optional<RackProblem> Refuse(const char* key, const char* transport)
    {
        const toml::node* node = Take(key);
        if (node == nullptr)
            return std::nullopt;
        return RackProblem{LineOf(*node), std::string(key) + " is only for transport \"" + transport + "\""};
    }

    const toml::table& Table() const { return table_; }
    int Line() const { return LineOf(table_); }

private:
    const toml::node* Take(const char* key) const { return table_.get(key); }

    std::optional<RackProblem> Missing(const char* key, bool required) const
    {
        if (!required)
            return std::nullopt;
        return RackProblem{Line(), std::string("missing ") + key};
    }

    const toml::table& table_;
};

std::optional<RackProblem> ReadSerial(SlotTable& table, SerialLine& serial)
{
    std::string parity = "N";
    std::optional<RackProblem> problem;
    if ((problem = table.Text("device", serial.device, true)) ||
        (problem = table.Integer("baud", 50, 4000000, serial.baud, false)) ||
        (problem = table.Text("parity", parity, false)) ||
        (problem = table.Integer("data_bits", 5, 8, serial.dataBits, false)) ||
        (problem = table.Integer("stop_bits", 1, 2, serial.stopBits, false)))
        return problem;
    if (parity != "N" && parity != "E" && parity != "O")
        return RackProblem{table.Line(), "parity \"" + parity + "\" is not \"N\", \"E\" or \"O\""};
    serial.parity = parity[0];
    if (std::optional<std::string> problem = SerialLineProblem(serial.device))
        return RackProblem{table.Line(), "device " + serial.device + *problem};
    return std::nullopt;
}

std::optional<RackProblem> ReadTcp(SlotTable& table, RackFileSlot& rackSlot)
{
    if (std::optional<RackProblem> problem = table.Text("host", rackSlot.host, true))
        return problem;
    if (std::optional<std::string> problem = HostProblem(rackSlot.host))
        return RackProblem{LineOf(*table.Table().get("host")), *problem};
    return table.Integer("port", 1, 65535, rackSlot.port, false);
}

std::optional<RackProblem> ReadRtu(SlotTable& table, RackFileSlot& rackSlot)
{
    return ReadSerial(table, rackSlot.serial);
}

std::optional<RackProblem> ReadGpio(SlotTable& table, RackFileSlot& rackSlot)
{
    return ReadGpioKeys(table.Table(), rackSlot.gpio);
}

// A transport's name, its reader and its own keys, which the slots of
// every other transport refuse. Another transport is another row.
struct TransportKeys {
    const char* name;
    Transport transport;
    std::optional<RackProblem> (*read)(SlotTable& table, RackFileSlot& rackSlot);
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

std::vector<std::string_view> KnownSlotKeys()
{
    std::vector<std::string_view> known(std::begin(kSlotKeys), std::end(kSlotKeys));
    for (const TransportKeys& transport : kTransports)
        known.insert(known.end(), transport.keys.begin(), transport.keys.end());
    return known;
}

std::optional<RackProblem> FindUnknownKey(const toml::table& table, std::span<const std::string_view> known)
{
    for (auto&& [key, node] : table) {
        if (std::find(known.begin(), known.end(), key.str()) == known.end())
            return RackProblem{LineOf(node), UnknownKeyText(key.str(), known)};
    }
    return std::nullopt;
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
        if (at > 0)
            names += at + 1 == std::size(kTransports) ? " or " : ", ";
        names += "\"" + std::string(kTransports[at].name) + "\"";
    }
    return names;
}

std::optional<RackProblem> ReadTransport(SlotTable& table, RackFileSlot& rackSlot)
{
    std::string name;
    if (std::optional<RackProblem> problem = table.Text("transport", name, true))
        return problem;
    const TransportKeys* transport = FindTransport(name);
    if (transport == nullptr)
        return RackProblem{table.Line(), "transport \"" + name + "\" is not " + TransportNames()};
    rackSlot.transport = transport->transport;
    if (std::optional<RackProblem> problem = transport->read(table, rackSlot))
        return problem;
    for (const TransportKeys& other : kTransports) {
        if (&other == transport)
            continue;
        for (const char* key : other.keys) {
            if (std::optional<RackProblem> problem = table.Refuse(key, other.name))
                return problem;
        }
    }
    return std::nullopt;
}

// A gpio slot's channels are its lines, and its requests need no unit,
// addresses or timeout: those keys of the Modbus transports are refused.
std::optional<RackProblem> ReadGpioSlot(SlotTable& table, RackFileSlot& rackSlot)
{
    for (const char* key : {"unit", "di_channels", "do_channels", "di_address", "do_address", "timeout_ms"}) {
        if (std::optional<RackProblem> problem = table.Refuse(key, "tcp\" or \"rtu"))
            return problem;
    }
    rackSlot.diChannels = static_cast<int>(rackSlot.gpio.diLines.size());
    rackSlot.doChannels = static_cast<int>(rackSlot.gpio.doLines.size());
    rackSlot.pollMs = kGpioPollMs;
    return table.Integer("poll_ms", 5, 10000, rackSlot.pollMs, false);
}

std::optional<RackProblem> ReadSlot(int slot, const toml::table& node, RackFileSlot& rackSlot)
{
    SlotTable table(node);
    rackSlot.slot = slot;
    rackSlot.line = table.Line();
    std::optional<RackProblem> problem;
    if ((problem = FindUnknownKey(node, KnownSlotKeys())) || (problem = ReadTransport(table, rackSlot)))
        return problem;
    if (rackSlot.transport == Transport::Gpio)
        return ReadGpioSlot(table, rackSlot);
    if ((problem = table.Integer("unit", 1, 247, rackSlot.unit, true)) ||
        (problem = table.Integer("di_channels", 1, 32, rackSlot.diChannels, true)) ||
        (problem = table.Integer("do_channels", 1, 32, rackSlot.doChannels, true)) ||
        (problem = table.Integer("di_address", 0, 65536 - rackSlot.diChannels, rackSlot.diAddress, false)) ||
        (problem = table.Integer("do_address", 0, 65536 - rackSlot.doChannels, rackSlot.doAddress, false)) ||
        (problem = table.Integer("poll_ms", 5, 10000, rackSlot.pollMs, false)) ||
        (problem = table.Integer("timeout_ms", 10, 10000, rackSlot.timeoutMs, false)))
        return problem;
    return std::nullopt;
}

// Slots on one serial line must agree on how it is set up.
std::optional<RackProblem> CheckSharedLines(const std::vector<RackFileSlot>& slots)
{
    std::map<std::string, const RackFileSlot*> first;
    for (const RackFileSlot& rackSlot : slots) {
        auto [at, inserted] = first.emplace(rackSlot.EndpointKey(), &rackSlot);
        if (!inserted && rackSlot.transport == Transport::Rtu && !(at->second->serial == rackSlot.serial))
            return RackProblem{rackSlot.line, "device " + rackSlot.serial.device + " is set up differently in slot " +
                                                  std::to_string(at->second->slot)};
    }
    return std::nullopt;
}

std::optional<RackProblem> ReadRack(const toml::table& root, std::vector<RackFileSlot>& slots)
{
    const std::vector<std::string_view> topLevelKeys(std::begin(kTopLevelKeys), std::end(kTopLevelKeys));
    if (std::optional<RackProblem> problem = FindUnknownKey(root, topLevelKeys))
        return problem;
    const toml::node* slotNode = root.get("slot");
    if (slotNode == nullptr)
        return std::nullopt;
    const toml::table* slotTables = slotNode->as_table();
    if (slotTables == nullptr)
        return RackProblem{LineOf(*slotNode), "slot must be a table of [slot.N] tables"};
    std::map<int, RackFileSlot> bySlot;
    for (auto&& [key, node] : *slotTables) {
        std::string_view name = key.str();
        int slot = name.size() == 1 ? name[0] - '0' : 0;
        if (slot < 1 || slot > backplane::kSlotCount)
            return RackProblem{LineOf(node),
                               "slot " + std::string(name) + " is not 1 to " + std::to_string(backplane::kSlotCount)};
        const toml::table* table = node.as_table();
        if (table == nullptr)
            return RackProblem{LineOf(node), "slot." + std::string(name) + " must be a table"};
        RackFileSlot rackSlot;
        if (std::optional<RackProblem> problem = ReadSlot(slot, *table, rackSlot))
            return problem;
        bySlot[rackSlot.slot] = rackSlot;
    }
    for (auto& [slot, rackSlot] : bySlot)
        slots.push_back(rackSlot);
    if (std::optional<RackProblem> problem = CheckSharedLines(slots))
        return problem;
    return CheckGpioLines(slots);
}

} // namespace

std::string RackFileSlot::EndpointKey() const
{
    if (transport == Transport::Gpio)
        return "gpio " + gpio.chip;
    if (transport == Transport::Rtu)
        return "rtu " + serial.device;
    bool ipv6 = host.find(':') != std::string::npos;
    return "tcp " + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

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
    std::string problem;
    std::optional<std::string> text = tool::ReadOwnFile(path, problem);
    if (!text) {
        error = path + ": " + problem;
        return std::nullopt;
    }
    RackFile rack{path, {}};
    std::optional<RackProblem> found;
    try {
        toml::table root = toml::parse(*text, path);
        found = ReadRack(root, rack.slots);
    } catch (const toml::parse_error& parseError) {
        found = RackProblem{static_cast<int>(parseError.source().begin.line), PlainParseError(parseError, *text)};
    }
    if (found) {
        error = path + ":" + std::to_string(found->line) + ": " + found->text;
        return std::nullopt;
    }
    return rack;
}

} // namespace bridge
