#include "MappingGuard.h"

#include <signal.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>

namespace backplane {

namespace {

constinit WatchedMapping watchedMappings[kMaxWatchedMappings];

// The program's SIGBUS disposition from before the guard; written once,
// before the guard's handler can run.
struct sigaction previousAction;

bool Contains(const BackplaneImage* image, std::uintptr_t address)
{
    auto start = reinterpret_cast<std::uintptr_t>(image);
    return image != nullptr && address >= start && address - start < sizeof(BackplaneImage);
}

WatchedMapping* WatchedAt(std::uintptr_t address)
{
    for (WatchedMapping& watched : watchedMappings) {
        if (Contains(watched.image.load(std::memory_order_acquire), address))
            return &watched;
    }
    return nullptr;
}

// Sent with kill() or the like rather than raised by a faulting access.
bool WasSent(const siginfo_t* info)
{
    return info->si_code <= 0;
}

// What the program would have had happen without the guard.
void PassOn(int signal, siginfo_t* info, void* context)
{
    if ((previousAction.sa_flags & SA_SIGINFO) != 0) {
        previousAction.sa_sigaction(signal, info, context);
        return;
    }
    if (previousAction.sa_handler == SIG_IGN && WasSent(info))
        return;
    if (previousAction.sa_handler != SIG_IGN && previousAction.sa_handler != SIG_DFL) {
        previousAction.sa_handler(signal);
        return;
    }
    // The default action, and also what the kernel does to a program that
    // ignores SIGBUS and faults: die of it. The raised signal is blocked
    // until this handler returns, and then ends the process.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(SIGBUS, &byDefault, nullptr);
    raise(SIGBUS);
}

void OnBusError(int signal, siginfo_t* info, void* context)
{
    int savedErrno = errno;
    WatchedMapping* watched = WasSent(info) ? nullptr : WatchedAt(reinterpret_cast<std::uintptr_t>(info->si_addr));
    // Marked before the pages go, so that whoever reads the zero pages and
    // then asks Lost() is told.
    if (watched != nullptr)
        watched->lost.store(1);
    if (watched == nullptr || !ZeroMapping(watched->image.load(std::memory_order_acquire)))
        PassOn(signal, info, context);
    errno = savedErrno;
}

bool InstallHandler()
{
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, &previousAction) == 0;
}

} // namespace

WatchedMapping* WatchMapping(BackplaneImage* image)
{
    // Once per process, whichever thread comes first.
    static const bool installed = InstallHandler();
    if (!installed)
        return nullptr;
    for (WatchedMapping& watched : watchedMappings) {
        BackplaneImage* free = nullptr;
        if (watched.image.compare_exchange_strong(free, image, std::memory_order_acq_rel)) {
            watched.lost.store(0);
            return &watched;
        }
    }
    return nullptr;
}

void UnwatchMapping(WatchedMapping& watched)
{
    watched.image.store(nullptr, std::memory_order_release);
}

bool ZeroMapping(BackplaneImage* image)
{
    void* zeroed =
        ::mmap(image, sizeof(BackplaneImage), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    return zeroed != MAP_FAILED;
}

} // namespace backplane
