#pragma once

// What a program under test leaves running outside its process group: a
// child that moved to a session or group of its own (a daemon, say) escapes
// the kill of the group that ends the program, and would write on into the
// next case. The runner is made the subreaper of its descendants, so that
// such a child, once its parent ends, becomes the runner's child rather
// than init's: after the case the runner finds it among its children and
// ends it, and nothing else. A PID namespace or a cgroup would hold the
// program too, but the one needs privileges and the other a delegated
// cgroup; a subreaper needs neither, for root and any user alike.

#include <sys/types.h>

#include <vector>

namespace scenario {

// Makes this process the subreaper of the programs it starts and whatever
// they start.
void AdoptOrphans();

// Kills every child this process still has, and in turn whatever they
// started, and gives the pids of those that were outside the process group
// `group`, the program's own, which its stop ends.
std::vector<pid_t> EndLeftBehind(pid_t group);

} // namespace scenario
