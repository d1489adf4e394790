#include "ThreadRing.h"

#include "UniqueFd.h"

#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace backplane {

namespace {

void ForgetRingAfterFork()
{
    threadRing = ThreadRing{};
}

[[maybe_unused]] const bool forgottenAfterFork = ::pthread_atfork(nullptr, nullptr, ForgetRingAfterFork) == 0;

// An owner word: the start time's low 24 bits, the copy, the thread id.
constexpr int kCopyShift = 32;
constexpr int kStartTimeShift = 40;
constexpr std::uint32_t kStartTimeMask = 0xffffff;

std::uint64_t OwnerWord(std::uint32_t tid, std::uint32_t startTime, std::uint8_t copy)
{
    return std::uint64_t{startTime & kStartTimeMask} << kStartTimeShift | std::uint64_t{copy} << kCopyShift | tid;
}

// The position, among the objects loaded into the process, of the one that
// holds this copy of the code: different for the program and a library.
std::uint8_t FindThisCopy()
{
    struct Search {
        std::uintptr_t address;
        unsigned index = 0;
        unsigned found = 0;
    } search{reinterpret_cast<std::uintptr_t>(&FindThisCopy)};
    ::dl_iterate_phdr(
        [](dl_phdr_info* object, std::size_t, void* data) {
            auto& search = *static_cast<Search*>(data);
            ++search.index;
            for (int header = 0; header < object->dlpi_phnum; ++header) {
                const ElfW(Phdr)& segment = object->dlpi_phdr[header];
                std::uintptr_t start = object->dlpi_addr + segment.p_vaddr;
                if (segment.p_type == PT_LOAD && search.address >= start && search.address < start + segment.p_memsz) {
                    search.found = search.index;
                    return 1;
                }
            }
            return 0;
        },
        &search);
    return static_cast<std::uint8_t>(search.found);
}

struct ThreadStatus {
    bool ended = false; // a zombie or dead
    std::uint32_t startTime = 0;
};

enum class Lookup { Found, Gone, Unknown };

// Reads /proc/TID/task/TID/stat: its third field is the state and its
// twenty-second the start time in clock ticks since boot. The command name
// before them may hold anything, so fields are counted from its closing
// parenthesis.
Lookup LookUpThread(std::uint32_t tid, ThreadStatus& status)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%u/task/%u/stat", tid, tid);
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.Valid())
        return errno == ENOENT || errno == ESRCH ? Lookup::Gone : Lookup::Unknown;
    char text[1024];
    ssize_t got = ::read(fd.Get(), text, sizeof text - 1);
    if (got <= 0)
        return errno == ESRCH ? Lookup::Gone : Lookup::Unknown;
    text[got] = '\0';
    const char* rest = std::strrchr(text, ')');
    if (rest == nullptr)
        return Lookup::Unknown;
    char state = 0;
    unsigned long long startTime = 0;
    // State, then fields 4 to 21 skipped, then the start time.
    if (std::sscanf(rest + 1, " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu",
                    &state, &startTime) != 2)
        return Lookup::Unknown;
    status.ended = state == 'Z' || state == 'X' || state == 'x';
    status.startTime = static_cast<std::uint32_t>(startTime);
    return Lookup::Found;
}

bool TryClaim(TraceRing& ring, std::uint64_t expected, std::uint64_t claim)
{
    return Shared(ring.owner).compare_exchange_strong(expected, claim, std::memory_order_acquire);
}

TraceRing* FindRing(BackplaneImage& image, std::uint64_t claim)
{
    TraceRing* rings = image.trace.rings;
    for (std::size_t index = 0; index < kTraceRingCount; ++index)
        if (Shared(rings[index].owner).load(std::memory_order_relaxed) == claim)
            return &rings[index];
    for (std::size_t index = 0; index < kTraceRingCount; ++index)
        if (TryClaim(rings[index], 0, claim))
            return &rings[index];
    for (std::size_t index = 0; index < kTraceRingCount; ++index) {
        std::uint64_t owner = Shared(rings[index].owner).load(std::memory_order_relaxed);
        if (OwnerIsGone(owner) && TryClaim(rings[index], owner, claim))
            return &rings[index];
    }
    return nullptr;
}

} // namespace

std::uint64_t ClaimOfThisThread()
{
    auto tid = static_cast<std::uint32_t>(::gettid());
    ThreadStatus status;
    (void)LookUpThread(tid, status);
    static const std::uint8_t thisCopy = FindThisCopy();
    return OwnerWord(tid, status.startTime, thisCopy);
}

bool OwnerIsGone(std::uint64_t owner)
{
    if (owner == 0)
        return false;
    ThreadStatus status;
    switch (LookUpThread(static_cast<std::uint32_t>(owner), status)) {
    case Lookup::Gone:
        return true;
    case Lookup::Unknown:
        return false;
    case Lookup::Found:
        return status.ended || (status.startTime & kStartTimeMask) != owner >> kStartTimeShift;
    }
    return false;
}

void ClaimRing(BackplaneImage& image)
{
    ThreadRing& mine = threadRing;
    if (mine.claim == 0) {
        mine.claim = ClaimOfThisThread();
        mine.pidAndTid = (mine.claim & 0xffffffff) << 32 | static_cast<std::uint32_t>(::getpid());
    }
    mine.image = &image;
    mine.ring = FindRing(image, mine.claim);
    mine.retryAtNs = 0;
    // A ring taken over goes on from where its last owner stopped; a record
    // that owner left half written lies beyond that and is overwritten.
}

} // namespace backplane
