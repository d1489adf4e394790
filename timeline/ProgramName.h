#pragma once

// The name a writing program's wire goes by, "pumpctl_4711": the name the
// caller knows for it, else its command name (/proc/PID/comm) while it
// lives, else the room its changes said they came from ("zelbridge_812"),
// else "pid4711". Only letters, digits and '_' are kept, as some others are
// refused in a VCD name by GTKWave.

#include "ChangeEvent.h"

#include <cstdint>
#include <string>

namespace timeline {

std::string ProgramWireName(std::uint32_t pid, backplane::ChangeSource source, const std::string& knownName);

} // namespace timeline
