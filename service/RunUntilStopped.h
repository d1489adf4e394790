#pragma once

// The main loop of a long-running program whose work runs in threads of its
// own (zelbridge's workers, zelmqtt's broker and publishing): the main
// thread beats and looks at the backplane file until a stop signal comes or
// the file is left.

#include "BackplaneWatch.h"
#include "StopSignals.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace service {

// Looks at the file, then calls beat, at once and then every period until
// SIGINT or SIGTERM. nullopt once stopped by a signal; what became of the
// file once it was left (BackplaneWatch::FileLeft).
std::optional<std::string> RunUntilStopped(const tool::StopSignals& stop, const BackplaneWatch& watch,
                                           std::chrono::milliseconds period, const std::function<void()>& beat);

} // namespace service
