/*
 * Builds zelsim's text output: the status table and the lines of key=value pairs. A line starts
 * with a fixed prefix and grows through the two Append helpers, which put a space before each
 * pair, so the order of the Append calls is the order of the keys a reader sees. The line builders
 * work only on the snapshot or event they are given. PrintStatus reads the slots itself, one after
 * the other, and does not take the admin lock.
 */
#include "SlotFormat.h"

#include <cinttypes>

namespace zelsim {

namespace {

const char* OnOff(bool on)
{
    return on ? "on" : "off";
}

// Pads to eight digits, which keeps the table's columns 10 characters wide: 5 becomes 0x00000005,
// where FormatWord gives 0x5.
std::string PaddedWord(std::uint32_t word)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIx32, word);
    return text;
}

// Walks the call numbers from 0 up, so the names come in the order of the enum, not in the order
// the faults were set. This relies on the enumerators being numbered without gaps below
// kFaultCallCount.
std::string FaultList(const backplane::SlotConfig& config)
{
    std::string list;
    for (int call = 0; call < backplane::kFaultCallCount; ++call) {
        auto faultCall = static_cast<backplane::FaultCall>(call);
        if (!config.Faulted(faultCall))
            continue;
        if (!list.empty())
            list += ',';
        list += backplane::FaultCallName(faultCall);
    }
    return list.empty() ? "-" : list;
}

// The value goes in without quotes or escapes, so it must hold no space if the line is to split
// back into its pairs.
void Append(std::string& line, const char* key, const std::string& value)
{
    line += ' ';
    line += key;
    line += '=';
    line += value;
}

// For signed numbers. pid, tid and the times in ms are unsigned and go through std::to_string at
// the call, since a value above 2147483647 would turn negative here.
void Append(std::string& line, const char* key, std::int32_t value)
{
    Append(line, key, std::to_string(value));
}

// What every line of the trace starts with: when, and which process and
// thread.
std::string TraceLineStart(std::uint64_t nanoseconds, std::uint32_t pid, std::uint32_t tid)
{
    std::string line = "time=" + TraceTime(nanoseconds);
    Append(line, "pid", std::to_string(pid));
    Append(line, "tid", std::to_string(tid));
    return line;
}

// "2:DO1-8", "DI9-16", "DI4": channels counted from 1, with their slot
// when it is not the line's own.
std::string ChannelSpan(int slot, const char* side, int first, int width)
{
    // Slot 0 stands for the line's own slot and leaves the prefix out. first already counts from
    // 1: slot 2, side DO, first 1 and width 8 end at 1 + 8 - 1 = 8 and give "2:DO1-8"; width 1
    // gives no range.
    std::string span = slot != 0 ? std::to_string(slot) + ":" : "";
    span += side + std::to_string(first);
    if (width > 1)
        span += "-" + std::to_string(first + width - 1);
    return span;
}

const char* StuckLevelName(backplane::StuckLevel level)
{
    switch (level) {
    case backplane::StuckLevel::High:
        return "high";
    case backplane::StuckLevel::Low:
        return "low";
    case backplane::StuckLevel::Off:
        return "off";
    }
    // The level is cast from a number in a recorded event, so a value outside the enum can get
    // here and still needs a text.
    return "?";
}

// The keys that say what a change of its kind did, with the levels it left.
void AppendChangeKeys(std::string& line, const backplane::ChangeEvent& change)
{
    using backplane::ChangeKind;
    // The levels left by the change, not the word that was asked for. The two can differ, for
    // example when a stuck input ignores what drives it.
    std::uint32_t diAfter = backplane::PackedDi(change.levels.after);
    std::uint32_t doAfter = backplane::PackedDo(change.levels.after);
    // There is no default, so a compiler that warns of unhandled enumerators points here when a
    // kind is added. A value outside the enum adds no keys.
    switch (change.kind) {
    case ChangeKind::SetDi:
        Append(line, "di", FormatWord(diAfter));
        break;
    case ChangeKind::PulseDi:
        Append(line, "mask", FormatWord(change.argument));
        break;
    case ChangeKind::Insert: {
        backplane::ModuleArgument module = backplane::ModuleArgument::Decode(change.argument);
        Append(line, "di_channels", module.diChannels);
        Append(line, "do_channels", module.doChannels);
        // bridged, like invert further down, is written only when it is set and never as 0; a
        // reader has to take a missing key as no.
        if (module.bridged)
            Append(line, "bridged", 1);
        break;
    }
    case ChangeKind::Loopback:
    case ChangeKind::OpenFault:
        // The argument may be any nonzero number for on; the line shows just 1 or 0.
        Append(line, "on", change.argument != 0 ? 1 : 0);
        break;
    case ChangeKind::Fault: {
        backplane::FaultArgument fault = backplane::FaultArgument::Decode(change.argument);
        Append(line, "call", backplane::FaultCallName(static_cast<backplane::FaultCall>(fault.call)));
        Append(line, "on", fault.on ? 1 : 0);
        break;
    }
    case ChangeKind::WriteDo:
    case ChangeKind::DeviceWrite:
        // channels comes from the change's argument, while do is the whole output word after the
        // write, including outputs the write did not touch.
        Append(line, "channels", FormatWord(change.argument));
        Append(line, "do", FormatWord(doAfter));
        break;
    case ChangeKind::DeviceLevels:
        Append(line, "di", FormatWord(diAfter));
        Append(line, "do", FormatWord(doAfter));
        break;
    case ChangeKind::Wire: {
        backplane::WireArgument wire = backplane::WireArgument::Decode(change.argument);
        // Decoded channels count from 0, the text from 1. fromSlot 2, fromFirst 0, toFirst 8 and
        // width 8 give from=2:DO1-8 to=DI9-16. The target passes slot 0 because the line's own
        // slot key names it already.
        Append(line, "from", ChannelSpan(wire.fromSlot, "DO", wire.fromFirst + 1, wire.width));
        Append(line, "to", ChannelSpan(0, "DI", wire.toFirst + 1, wire.width));
        if (wire.inverted)
            Append(line, "invert", 1);
        break;
    }
    case ChangeKind::Unwire:
        Append(line, "channels", FormatWord(change.argument));
        break;
    case ChangeKind::Stuck: {
        backplane::StuckArgument stuck = backplane::StuckArgument::Decode(change.argument);
        Append(line, "channel", ChannelSpan(0, stuck.output ? "DO" : "DI", stuck.channel + 1, 1));
        Append(line, "level", StuckLevelName(static_cast<backplane::StuckLevel>(stuck.level)));
        break;
    }
    case ChangeKind::PowerCycle:
        Append(line, "off_ms", std::to_string(change.argument));
        break;
    case ChangeKind::Watchdog:
        Append(line, "timeout_ms", std::to_string(change.argument));
        break;
    case ChangeKind::WatchdogTrip:
        Append(line, "do", FormatWord(doAfter));
        break;
    case ChangeKind::WiredDi:
        Append(line, "from_slot", static_cast<std::int32_t>(change.argument));
        Append(line, "di", FormatWord(diAfter));
        break;
    // The event's name and slot say it all for these kinds. They are listed to keep the switch
    // complete.
    case ChangeKind::Remove:
    case ChangeKind::Reset:
    case ChangeKind::ClearLatches:
    case ChangeKind::LinkDown:
    case ChangeKind::LinkUp:
        break;
    }
}

} // namespace

// No padding, so 0 gives "0x0" and 255 gives "0xff". The longest result has 10 characters and fits
// the buffer with its terminator.
std::string FormatWord(std::uint32_t word)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%" PRIx32, word);
    return text;
}

std::string SlotLine(int slot, const backplane::SlotSnapshot& snapshot)
{
    std::string line = "slot=" + std::to_string(slot);
    // An empty slot's line ends here, so a reader must not count on di_channels and the keys after
    // it.
    if (!snapshot.config.HoldsModule())
        return line + " empty";
    Append(line, "di_channels", snapshot.config.diChannels);
    Append(line, "do_channels", snapshot.config.doChannels);
    Append(line, "di", FormatWord(snapshot.levels.diWord));
    Append(line, "do", FormatWord(snapshot.levels.doWord));
    // The snapshot groups latches by kind (high, low) and the line by side (di, do), so each latch
    // structure is used twice, once per side.
    Append(line, "di_high", FormatWord(snapshot.highLatches.diWord));
    Append(line, "di_low", FormatWord(snapshot.lowLatches.diWord));
    Append(line, "do_high", FormatWord(snapshot.highLatches.doWord));
    Append(line, "do_low", FormatWord(snapshot.lowLatches.doWord));
    Append(line, "loopback", OnOff(snapshot.config.loopback));
    return line;
}

std::string TraceTime(std::uint64_t nanoseconds)
{
    char text[32];
    // Cuts the last three digits and does not round: 12000345999 ns becomes 12000345 us, which
    // prints as 12.000345. The fraction is padded to six digits; without that, the remainder 345
    // would read as 12.345.
    std::uint64_t microseconds = nanoseconds / 1000;
    std::snprintf(text, sizeof text, "%" PRIu64 ".%06" PRIu64, microseconds / 1'000'000, microseconds % 1'000'000);
    return text;
}

std::string TraceLine(const backplane::CallEvent& event)
{
    using backplane::TracedCall;
    std::string line = TraceLineStart(event.time, event.pid, event.tid);
    Append(line, "call", backplane::TracedCallName(event.call));
    Append(line, "handle", FormatWord(event.handle));
    // The keys depend on the call: open and close have no slot, both reads have di_total and
    // do_total, a write has do_total and do_word, and only the latch read has latch.
    bool takesSlot = event.call != TracedCall::Open && event.call != TracedCall::Close;
    bool reads = event.call == TracedCall::ReadDio || event.call == TracedCall::ReadDioLatch;
    if (takesSlot)
        Append(line, "slot", event.slot);
    if (reads)
        Append(line, "di_total", event.diTotal);
    if (reads || event.call == TracedCall::WriteDo)
        Append(line, "do_total", event.doTotal);
    if (event.call == TracedCall::ReadDioLatch)
        Append(line, "latch", event.latch);
    if (event.call == TracedCall::WriteDo)
        Append(line, "do_word", FormatWord(event.doWord));
    Append(line, "result", event.result ? 1 : 0);
    // After a failed read the line ends with result=0, so words that were not read cannot be taken
    // for levels.
    if (reads && event.result) {
        Append(line, "di", FormatWord(event.diRead));
        Append(line, "do", FormatWord(event.doRead));
    }
    return line;
}

std::string ChangeLine(const backplane::ChangeEvent& change)
{
    std::string line = TraceLineStart(change.time, change.pid, change.tid);
    Append(line, "event", backplane::ChangeKindName(change.kind));
    Append(line, "source", backplane::ChangeSourceName(change.source));
    // A change of the rack as a whole (the open fault, a reset) has none.
    if (change.slot != 0)
        Append(line, "slot", change.slot);
    AppendChangeKeys(line, change);
    if (!change.peer.Empty())
        Append(line, "client", backplane::PeerText(change.peer));
    return line;
}

std::string DroppedLine(std::uint64_t dropped)
{
    return "dropped=" + std::to_string(dropped);
}

void PrintStatus(std::FILE* out, ToolBackplane& backplane)
{
    std::fprintf(out, "backplane %s\n", backplane.Path().c_str());
    // The header, the row of an empty slot and the row of a module repeat the same column widths;
    // change all three together.
    std::fprintf(out, "%-4s  %-8s  %-10s  %-10s  %-10s  %-10s  %-10s  %-10s  %-8s  %s\n", "slot", "channels", "di",
                 "do", "di_high", "di_low", "do_high", "do_low", "loopback", "faults");
    for (int slot = 1; slot <= backplane::kSlotCount; ++slot) {
        // One snapshot feeds the whole row. Rows are read one after the other, so two of them can
        // show different moments.
        backplane::SlotSnapshot snapshot = backplane.Slots().Snapshot(slot);
        const backplane::SlotConfig& config = snapshot.config;
        if (!config.HoldsModule()) {
            // The faults column is filled for an empty slot too, since a fault belongs to the
            // slot's configuration and can be set with no module in it.
            std::fprintf(out, "%-4d  %-8s  %-10s  %-10s  %-10s  %-10s  %-10s  %-10s  %-8s  %s\n", slot, "empty", "-",
                         "-", "-", "-", "-", "-", "-", FaultList(config).c_str());
            continue;
        }
        std::string channels = std::to_string(config.diChannels) + "/" + std::to_string(config.doChannels);
        // The strings PaddedWord and FaultList return live until the end of this statement, so
        // their c_str() pointers stay valid while fprintf runs.
        std::fprintf(out, "%-4d  %-8s  %-10s  %-10s  %-10s  %-10s  %-10s  %-10s  %-8s  %s\n", slot, channels.c_str(),
                     PaddedWord(snapshot.levels.diWord).c_str(), PaddedWord(snapshot.levels.doWord).c_str(),
                     PaddedWord(snapshot.highLatches.diWord).c_str(), PaddedWord(snapshot.lowLatches.diWord).c_str(),
                     PaddedWord(snapshot.highLatches.doWord).c_str(), PaddedWord(snapshot.lowLatches.doWord).c_str(),
                     OnOff(config.loopback), FaultList(config).c_str());
    }
    std::fprintf(out, "open fault: %s\n", OnOff(backplane.Slots().OpenFaulted()));
}

} // namespace zelsim
