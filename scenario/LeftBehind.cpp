#include "LeftBehind.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace scenario {

namespace {

// Every thread's children: an orphan goes to one of the subreaper's threads.
std::vector<pid_t> Children()
{
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child = 0; list >> child;)
            children.push_back(child);
    }
    return children;
}

void ReapExited()
{
    while (::waitpid(-1, nullptr, WNOHANG) > 0)
        continue;
}

} // namespace

// Linux has had it since 3.4, for every user.
void AdoptOrphans()
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

std::vector<pid_t> EndLeftBehind(pid_t group)
{
    std::vector<pid_t> outside;
    ReapExited();
    for (std::vector<pid_t> children = Children(); !children.empty(); children = Children()) {
        for (pid_t child : children) {
            if (::getpgid(child) != group)
                outside.push_back(child);
            ::kill(child, SIGKILL);
        }
        // Their own children come to this process as they end.
        for (pid_t child : children)
            ::waitpid(child, nullptr, 0);
        ReapExited();
    }
    return outside;
}

} // namespace scenario
