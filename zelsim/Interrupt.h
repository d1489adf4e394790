#pragma once

// The loop of the commands that run until Ctrl-C (watch, trace --follow).
// SIGINT and SIGTERM end the loop instead of the process, so that it exits
// 0, and they end it whatever it is doing: even a write blocked on a full
// pipe. Output that cannot be written ends it too, with status 1.

#include <chrono>
#include <functional>

namespace zelsim {

// Calls round at once and then every period until SIGINT or SIGTERM,
// flushing what each round printed; dies on an output error. Returns the
// exit status.
int RunUntilInterrupted(std::chrono::milliseconds period, const std::function<void()>& round);

} // namespace zelsim
