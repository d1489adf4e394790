#pragma once

// What every zelsim subcommand shares: strict parsing of arguments, and the
// opened backplane.
//
// Bad input exits with tool::kExitBadInput before anything is changed; a
// backplane that cannot be used exits with tool::kExitFailure.

#include "Subcommand.h"

#include "Backplane.h"
#include "SlotConfig.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelsim {

// "zelsim NAME ARGUMENTS"
std::string UsageOf(const Subcommand& command, const char* arguments);
void PrintHelp(const Subcommand& command);

// Prints the command's help and exits 0 when any argument asks for it.
void HandleHelp(const Subcommand& command, std::span<char*> args);

// Exactly `names.size()` positional arguments, named for the error messages.
// Anything that looks like an option is refused.
void ExpectArguments(const Subcommand& command, std::span<char*> args, std::span<const char* const> names);

// Takes an option and its value out of the arguments: the value, or
// nullptr when the option is not there. Dies when the value is missing.
const char* TakeOptionValue(const Subcommand& command, std::vector<char*>& args, std::string_view name);
// Takes a flag out of the arguments: whether it was there.
bool TakeFlag(std::vector<char*>& args, std::string_view name);

int ParseSlot(const Subcommand& command, const char* text);
// A count of milliseconds, decimal.
std::uint32_t ParseMilliseconds(const Subcommand& command, const char* what, const char* text);
int ParseChannelCount(const Subcommand& command, const char* what, const char* text);
// A channel word as typed everywhere (ChannelWord.h).
std::uint32_t ParseWord(const Subcommand& command, const char* what, const char* text);
bool ParseOnOff(const Subcommand& command, const char* text);

// The backplane of this environment, opened; dies when unusable.
class ToolBackplane {
public:
    ToolBackplane();

    const std::string& Path() const { return backplane_->Path(); }
    const backplane::Backplane& Handle() const { return *backplane_; }
    // Its changes are recorded in the trace as zelsim's.
    backplane::SimulatorSide Slots() const { return backplane_->Simulator({backplane::ChangeSource::Zelsim, {}}); }
    // True once the file was shrunk under this process: what it reads since
    // means nothing.
    bool Lost() const { return backplane_->Lost(); }
    // For the whole of a change: check, then change. Dies, changing nothing,
    // when another zelsim keeps the lock too long.
    backplane::AdminLock Lock();

    // For the commands that keep running: when the path no longer names the
    // open file (it was removed or replaced), says so on stderr and opens what
    // the path names now, dying when that cannot be used. Returns what it
    // said, or nullopt when the file is still the same.
    std::optional<std::string> FollowPath();

private:
    void FinishInterruptedReset();

    std::optional<backplane::Backplane> backplane_;
};

// A slot whose words no change can have left: the backplane was written by
// something other than zelsdk. Dies.
[[noreturn]] void DieCorruptSlot(ToolBackplane& backplane, int slot);

// Dies when the file was shrunk under this process, since what was read from
// it since means nothing: before a command shows what it read.
void DieIfCutShort(const ToolBackplane& backplane);

// A slot that must hold a module whose free inputs (those the simulator
// drives, not following an output in loopback) take the bits, named what in
// the message; dies otherwise.
void ExpectFreeInputs(const Subcommand& command, ToolBackplane& backplane, int slot, const char* what,
                      std::uint32_t bits);

// The config of a slot that must hold a module for the command; dies
// otherwise.
backplane::SlotConfig OccupiedConfig(const Subcommand& command, ToolBackplane& backplane, int slot);

} // namespace zelsim
