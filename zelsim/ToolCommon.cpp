/*
 * Holds what the subcommands share: usage and help texts, argument parsing and access to the
 * backplane. A parser either returns a value in range or ends the program with a message that
 * names the subcommand, so callers use the result unchecked. Constructing a ToolBackplane opens
 * the file and completes a reset that was cut short. Commands such as set-di and stuck then take
 * Lock and, while they hold it, check the slot with OccupiedConfig or ExpectFreeInputs before they
 * change it.
 */
#include "ToolCommon.h"

#include "SlotFormat.h"

#include "BackplanePath.h"
#include "ChannelWord.h"
#include "CheckedOutput.h"
#include "Die.h"
#include "OpenAndClaim.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace zelsim {

namespace {

// A minus followed by a digit is not an option, so "-5" goes on as a plain argument while "-x" is
// reported as an unknown option. A lone "-" is not an option either.
bool LooksLikeOption(std::string_view arg)
{
    return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

// What became of the file, as the end of a sentence that starts with the path.
std::string DescribeChange(const backplane::PathChange& change)
{
    switch (change.kind) {
    case backplane::PathChange::Kind::Removed:
        return "was removed; opening it again";
    case backplane::PathChange::Kind::Replaced:
        return "was replaced; opening the new file";
    case backplane::PathChange::Kind::CannotLook:
        break;
    }
    return std::string("cannot be looked up (") + std::strerror(change.error) + "); opening it again";
}

// Why the inputs that are not free are not, for the refusal of set-di and
// pulse-di.
const char* FollowingText(const backplane::SlotConfig& config)
{
    // Tested before loopback because a slot can have both, and this text covers both. With
    // neither, no reason is added: the refused bits are then simply not inputs of the module.
    if (config.wiredInputs != 0)
        return " (the others are wired to outputs or follow them in loopback)";
    return config.loopback ? " (the others follow the outputs in loopback)" : "";
}

} // namespace

// arguments is a parameter of its own so that PrintHelp can pass the second form as well. It must
// not be null; an empty text gives just "zelsim status", with no space at the end.
std::string UsageOf(const Subcommand& command, const char* arguments)
{
    std::string usage = std::string("zelsim ") + command.name;
    if (*arguments != '\0')
        usage += std::string(" ") + arguments;
    return usage;
}

void PrintHelp(const Subcommand& command)
{
    std::printf("Usage: %s\n", UsageOf(command, command.arguments).c_str());
    if (command.moreArguments != nullptr)
        std::printf("       %s\n", UsageOf(command, command.moreArguments).c_str());
    std::printf("\n%s", command.description);
}

// Looks at every argument, so "set-di 1 --help" shows the help even though WORD is missing.
// Returns only when no argument asks for help.
void HandleHelp(const Subcommand& command, std::span<char*> args)
{
    for (const char* arg : args) {
        std::string_view text(arg);
        if (text == "--help" || text == "-h") {
            PrintHelp(command);
            tool::FinishOutput();
            std::exit(EXIT_SUCCESS);
        }
    }
}

// Options are looked for before the arguments are counted: "set-di --x" is an unknown option, not
// a missing WORD.
void ExpectArguments(const Subcommand& command, std::span<char*> args, std::span<const char* const> names)
{
    for (const char* arg : args) {
        if (LooksLikeOption(arg))
            tool::DieBadInput("%s: unknown option '%s'", command.name, arg);
    }
    // The number of given arguments is also the index of the first missing name: with SLOT alone
    // given, names[1] is WORD.
    if (args.size() < names.size())
        tool::DieBadInput("%s: missing %s (usage: %s)", command.name, names[args.size()],
                          UsageOf(command, command.arguments).c_str());
    if (args.size() > names.size())
        tool::DieBadInput("%s: unexpected argument '%s'", command.name, args[names.size()]);
}

// Takes the option and its value out of args, so that what is left can be checked as plain
// arguments. Only the first occurrence is taken, and nullptr means there was none. The result
// points to the argument's own text, not into the vector, and so stays valid after the erase.
const char* TakeOptionValue(const Subcommand& command, std::vector<char*>& args, std::string_view name)
{
    for (std::size_t index = 0; index < args.size(); ++index) {
        if (name != args[index])
            continue;
        if (index + 1 == args.size())
            tool::DieBadInput("%s: %s needs a value", command.name, args[index]);
        const char* value = args[index + 1];
        // The end of an erased range is exclusive, so + 2 removes exactly the name and its value.
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(index),
                   args.begin() + static_cast<std::ptrdiff_t>(index) + 2);
        return value;
    }
    return nullptr;
}

// Removes the first match only; a flag given twice leaves one behind in args.
bool TakeFlag(std::vector<char*>& args, std::string_view name)
{
    for (std::size_t index = 0; index < args.size(); ++index) {
        if (name == args[index]) {
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(index));
            return true;
        }
    }
    return false;
}

std::uint32_t ParseMilliseconds(const Subcommand& command, const char* what, const char* text)
{
    std::optional<std::uint32_t> ms = tool::ParseDecimal(text);
    // Both ends are allowed: 0 passes, and so does 3600000, which is one hour.
    if (!ms || *ms > 3'600'000)
        tool::DieBadInput("%s: %s '%s' is not 0 to 3600000 ms", command.name, what, text);
    return *ms;
}

int ParseSlot(const Subcommand& command, const char* text)
{
    std::optional<std::uint32_t> slot = tool::ParseDecimal(text);
    // Compared while still unsigned, so a number too large for int is refused before the cast
    // below could change it.
    if (!slot || *slot < 1 || *slot > static_cast<std::uint32_t>(backplane::kSlotCount))
        tool::DieBadInput("%s: slot '%s' is not 1 to %d", command.name, text, backplane::kSlotCount);
    return static_cast<int>(*slot);
}

int ParseChannelCount(const Subcommand& command, const char* what, const char* text)
{
    std::optional<std::uint32_t> count = tool::ParseDecimal(text);
    if (!count || *count < 1 || *count > static_cast<std::uint32_t>(backplane::kMaxChannels))
        tool::DieBadInput("%s: %s '%s' is not 1 to %d", command.name, what, text, backplane::kMaxChannels);
    return static_cast<int>(*count);
}

std::uint32_t ParseWord(const Subcommand& command, const char* what, const char* text)
{
    std::optional<std::uint32_t> word = tool::ParseChannelWord(text);
    if (!word)
        tool::DieBadInput("%s: %s '%s' is not a 32-bit number in 0x hex or decimal", command.name, what, text);
    return *word;
}

bool ParseOnOff(const Subcommand& command, const char* text)
{
    std::string_view value(text);
    if (value == "on")
        return true;
    if (value == "off")
        return false;
    tool::DieBadInput("%s: '%s' is not on or off", command.name, text);
}

ToolBackplane::ToolBackplane() : backplane_(service::OpenBackplaneOrDie(backplane::BackplanePath()))
{
    // Can write to the rack, so even a command that only shows it may change it here.
    FinishInterruptedReset();
}

// A reset whose zelsim was killed left the rack half default; every command
// completes it before it looks at the rack, as zelsim reset would, and so
// refuses as it does while zelbridge keeps slots of the backplane.
void ToolBackplane::FinishInterruptedReset()
{
    backplane::SimulatorSide slots = Slots();
    // This first look takes no lock, so in the usual case a command that only reads is not turned
    // away as busy while another zelsim makes a change.
    if (!slots.ResetInterrupted())
        return;
    backplane::AdminLock lock = Lock();
    // Asked again under the lock: another zelsim may have finished the reset since the first look,
    // and a second reset would wipe whatever was set up after it.
    if (!slots.ResetInterrupted())
        return;
    if (std::optional<backplane::RunningService> bridge = backplane_->RunningServiceOf(backplane::ServiceKind::Bridge))
        tool::DieFailure("backplane %s has a reset that was cut short, and zelbridge pid %u keeps slots of "
                         "it; stop zelbridge to let the reset finish",
                         Path().c_str(), bridge->pid);
    std::fprintf(stderr, "zelsim: finishing a reset that was cut short\n");
    slots.ResetToDefaultRack();
}

// Does not wait for another holder: a busy backplane ends the command at once. The caller has to
// keep the result in a variable for as long as its checks and changes belong together.
backplane::AdminLock ToolBackplane::Lock()
{
    std::optional<backplane::AdminLock> lock = backplane_->LockAdmin();
    if (!lock && errno == EWOULDBLOCK)
        tool::DieFailure("backplane busy: another zelsim is changing it");
    if (!lock)
        tool::DieFailure("backplane %s cannot be locked: %s", Path().c_str(), std::strerror(errno));
    return std::move(*lock);
}

void DieCorruptSlot(ToolBackplane& backplane, int slot)
{
    tool::DieFailure("backplane %s has corrupt words in slot %d; 'zelsim reset' restores the rack",
                     backplane.Path().c_str(), slot);
}

// Returns nothing while the path still leads to the open file. Otherwise it opens the file now at
// the path and returns the notice, so a caller can tell that what it read before came from another
// file.
std::optional<std::string> ToolBackplane::FollowPath()
{
    std::optional<backplane::PathChange> change = backplane_->ChangeAtPath();
    if (!change)
        return std::nullopt;
    std::string path = Path();
    std::string notice = "backplane " + path + " " + DescribeChange(*change);
    // Printed before the file is opened again, since that can end the program and the reader
    // should still learn what happened to the old file.
    std::fprintf(stderr, "zelsim: %s\n", notice.c_str());
    backplane_ = service::OpenBackplaneOrDie(path);
    return notice;
}

// Meant to be called after reading and before the result is used: reads from a file cut short show
// zeros and give no error of their own.
void DieIfCutShort(const ToolBackplane& backplane)
{
    if (backplane.Lost())
        tool::DieFailure("backplane %s was cut short by another process", backplane.Path().c_str());
}

void ExpectFreeInputs(const Subcommand& command, ToolBackplane& backplane, int slot, const char* what,
                      std::uint32_t bits)
{
    backplane::SlotConfig config = OccupiedConfig(command, backplane, slot);
    // Keeps the asked bits that are not free. With free inputs 0xff, bits 0x101 leave 0x100 and
    // are refused; bits 0 pass for any module.
    if ((bits & ~config.FreeInputs()) != 0)
        tool::DieBadInput("%s: %s %s does not fit slot %d, whose free inputs are %s%s", command.name, what,
                          FormatWord(bits).c_str(), slot, FormatWord(config.FreeInputs()).c_str(),
                          FollowingText(config));
}

// What it returns is a copy, so the caller needs the admin lock for it to stay true until the
// change is made.
backplane::SlotConfig OccupiedConfig(const Subcommand& command, ToolBackplane& backplane, int slot)
{
    backplane::SlotConfig config = backplane.Slots().Config(slot);
    if (!config.HoldsModule())
        tool::DieBadInput("%s: slot %d is empty", command.name, slot);
    return config;
}

} // namespace zelsim
