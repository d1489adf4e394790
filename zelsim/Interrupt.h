#pragma once

// For the commands that run until Ctrl-C: SIGINT and SIGTERM end the loop
// instead of the process, so it can finish its line and exit 0.

namespace zelsim {

void StopOnInterrupt();
bool Interrupted();
// Waits that long, or less when interrupted.
void PauseMilliseconds(int milliseconds);

} // namespace zelsim
