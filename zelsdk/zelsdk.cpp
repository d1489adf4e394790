// The six calls of zelsdk.h over the shared backplane. Each finds the
// backplane its port stands for and lets the backplane's library calls do
// the work and record it in the call trace. Calls with a handle that is not
// open reach no backplane, so they fail without being recorded. A call whose
// mapping was lost while it ran (the file was shrunk under it) fails too,
// leaving its out-words untouched.

#include "zelsdk.h"

#include "BackplaneMappings.h"
#include "BackplanePath.h"
#include "PortTable.h"

#include <cstdint>
#include <optional>

namespace {

using namespace zelsdk;

constinit PortTable ports;
constinit BackplaneMappings mappings;

[[gnu::always_inline]] inline const backplane::LibraryCalls* CallsOf(PortHandle port)
{
    int mapping = ports.Find(port);
    return mapping == PortTable::kNoPort ? nullptr : &mappings.CallsAt(mapping);
}

std::uint32_t TracedHandle(PortHandle port)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(port));
}

} // namespace

PortHandle uart_Open(const wchar_t* port)
{
    // Only the empty port name selects the backplane.
    if (port == nullptr || *port != L'\0')
        return nullptr;
    std::optional<int> index = mappings.Use(backplane::BackplanePath());
    if (!index)
        return nullptr;
    const backplane::LibraryCalls& calls = mappings.CallsAt(*index);
    PortHandle handle = calls.OpenFaulted() ? nullptr : ports.Open(static_cast<std::uint16_t>(*index));
    if (calls.Open(TracedHandle(handle), handle != nullptr))
        return handle;
    // The use goes with the port; a made-up handle that closed it first has
    // given it up already.
    if (handle == nullptr || ports.Close(handle))
        mappings.Unuse(*index);
    return nullptr;
}

int uart_Close(PortHandle port)
{
    int index = ports.Find(port);
    if (index == PortTable::kNoPort)
        return 0;
    bool closed = ports.Close(port);
    // Recorded before the mapping may go. The handle is closed even when the
    // mapping was lost, but that close fails like every other call on it.
    int result = mappings.CallsAt(index).Close(TracedHandle(port), closed) ? 1 : 0;
    if (closed)
        mappings.Unuse(index);
    return result;
}

namespace {

// The whole read, for what ReadDioAtOnce leaves: out of line, so that its
// frame and register saves stay off the common read's way.
[[gnu::noinline]] int ReadDioFully(PortHandle port, int slot, int di_total, int do_total, uint32_t* di_word,
                                   uint32_t* do_word)
{
    const backplane::LibraryCalls* calls = CallsOf(port);
    if (calls == nullptr)
        return 0;
    return calls->ReadDio(TracedHandle(port), slot, di_total, do_total, di_word, do_word) ? 1 : 0;
}

// The same for the latch read.
[[gnu::noinline]] int ReadDioLatchFully(PortHandle port, int slot, int di_total, int do_total, int latch_type,
                                        uint32_t* di_word, uint32_t* do_word)
{
    const backplane::LibraryCalls* calls = CallsOf(port);
    if (calls == nullptr)
        return 0;
    return calls->ReadDioLatch(TracedHandle(port), slot, di_total, do_total, latch_type, di_word, do_word) ? 1 : 0;
}

// The same for the write.
[[gnu::noinline]] int WriteDoFully(PortHandle port, int slot, int do_total, uint32_t do_word)
{
    const backplane::LibraryCalls* calls = CallsOf(port);
    if (calls == nullptr)
        return 0;
    return calls->WriteDo(TracedHandle(port), slot, do_total, do_word) ? 1 : 0;
}

} // namespace

int zel_ReadDIO(PortHandle port, int slot, int di_total, int do_total, uint32_t* di_word, uint32_t* do_word)
{
    const backplane::LibraryCalls* calls = CallsOf(port);
    if (calls == nullptr)
        return 0;
    std::optional<bool> read = calls->ReadDioAtOnce(TracedHandle(port), slot, di_total, do_total, di_word, do_word);
    if (read) [[likely]]
        return *read ? 1 : 0;
    return ReadDioFully(port, slot, di_total, do_total, di_word, do_word);
}

int zel_ReadDIOLatch(PortHandle port, int slot, int di_total, int do_total, int latch_type, uint32_t* di_word,
                     uint32_t* do_word)
{
    const backplane::LibraryCalls* calls = CallsOf(port);
    if (calls == nullptr)
        return 0;
    std::optional<bool> read =
        calls->ReadDioLatchAtOnce(TracedHandle(port), slot, di_total, do_total, latch_type, di_word, do_word);
    if (read) [[likely]]
        return *read ? 1 : 0;
    return ReadDioLatchFully(port, slot, di_total, do_total, latch_type, di_word, do_word);
}

int zel_ClearDIOLatch(PortHandle port, int slot)
{
    const backplane::LibraryCalls* calls = CallsOf(port);
    if (calls == nullptr)
        return 0;
    return calls->ClearDioLatch(TracedHandle(port), slot) ? 1 : 0;
}

int zel_WriteDO(PortHandle port, int slot, int do_total, uint32_t do_word)
{
    const backplane::LibraryCalls* calls = CallsOf(port);
    if (calls == nullptr)
        return 0;
    std::optional<bool> written = calls->WriteDoAtOnce(TracedHandle(port), slot, do_total, do_word);
    if (written) [[likely]]
        return *written ? 1 : 0;
    return WriteDoFully(port, slot, do_total, do_word);
}
