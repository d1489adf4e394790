// The six calls of zelsdk.h over the shared backplane. Each finds the mapping
// its port stands for, lets the backplane do the work, and records itself in
// the backplane's call trace. Calls with a handle that is not open reach no
// backplane, so they fail without being recorded. A call whose mapping was
// lost while it ran (the file was shrunk under it) fails too, leaving its
// out-words untouched: it works into locals and delivers only at the end.

#include "zelsdk.h"

#include "Backplane.h"
#include "BackplaneFile.h"
#include "BackplaneMappings.h"
#include "CallTrace.h"
#include "PortTable.h"

#include <cstdint>
#include <optional>

namespace {

using namespace zelsdk;

constinit PortTable ports;
constinit BackplaneMappings mappings;

[[gnu::always_inline]] inline const BackplaneMappings::Mapping* MappingOf(PortHandle port)
{
    int mapping = ports.Find(port);
    return mapping == PortTable::kNoPort ? nullptr : &mappings.At(mapping);
}

std::uint32_t TracedHandle(PortHandle port)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(port));
}

// The start of a call's record: when, which call, on which port. The trace
// adds who made it.
[[gnu::always_inline]] inline CallEvent EventOf(TracedCall call, PortHandle port, BackplaneImage& image)
{
    CallEvent event;
    event.time = CallTrace(image).Now();
    event.call = call;
    event.handle = TracedHandle(port);
    return event;
}

// Records the call with its result, and returns that result as the C calls
// do: 0 also when the mapping was lost meanwhile, whatever the call did.
// Forced inline, so that the event is built in registers and stored straight
// into the thread's ring.
[[gnu::always_inline]] inline int Finish(const BackplaneMappings::Mapping& mapping, CallEvent& event, bool result)
{
    event.result = result;
    CallTrace(mapping.Image()).Record(event);
    return result && !mapping.Lost() ? 1 : 0;
}

// Notes a pair that was read in the call's record.
bool NoteRead(const std::optional<WordPair>& words, CallEvent& event)
{
    if (!words)
        return false;
    event.diRead = words->diWord;
    event.doRead = words->doWord;
    return true;
}

// Stores the pair once the call has succeeded; a failed call leaves the
// out-words untouched.
int Deliver(int result, const std::optional<WordPair>& words, std::uint32_t* diWord, std::uint32_t* doWord)
{
    if (result != 0) {
        *diWord = words->diWord;
        *doWord = words->doWord;
    }
    return result;
}

} // namespace

PortHandle uart_Open(const wchar_t* port)
{
    // Only the empty port name selects the backplane.
    if (port == nullptr || *port != L'\0')
        return nullptr;
    std::optional<int> index = mappings.Use(BackplanePath());
    if (!index)
        return nullptr;
    const BackplaneMappings::Mapping& mapping = mappings.At(*index);
    PortHandle handle =
        Backplane(mapping.Image()).OpenFaulted() ? nullptr : ports.Open(static_cast<std::uint16_t>(*index));
    CallEvent event = EventOf(TracedCall::Open, handle, mapping.Image());
    if (Finish(mapping, event, handle != nullptr) != 0)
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
    CallEvent event = EventOf(TracedCall::Close, port, mappings.At(index).Image());
    bool closed = ports.Close(port);
    // Recorded before the mapping may go. The handle is closed even when the
    // mapping was lost, but that close fails like every other call on it.
    int result = Finish(mappings.At(index), event, closed);
    if (closed)
        mappings.Unuse(index);
    return result;
}

int zel_ReadDIO(PortHandle port, int slot, int di_total, int do_total, uint32_t* di_word, uint32_t* do_word)
{
    const BackplaneMappings::Mapping* mapping = MappingOf(port);
    if (mapping == nullptr)
        return 0;
    CallEvent event = EventOf(TracedCall::ReadDio, port, mapping->Image());
    event.slot = slot;
    event.diTotal = di_total;
    event.doTotal = do_total;
    std::optional<WordPair> words;
    if (di_word != nullptr && do_word != nullptr)
        words = Backplane(mapping->Image()).ReadLevels(slot, di_total, do_total);
    return Deliver(Finish(*mapping, event, NoteRead(words, event)), words, di_word, do_word);
}

int zel_ReadDIOLatch(PortHandle port, int slot, int di_total, int do_total, int latch_type, uint32_t* di_word,
                     uint32_t* do_word)
{
    const BackplaneMappings::Mapping* mapping = MappingOf(port);
    if (mapping == nullptr)
        return 0;
    CallEvent event = EventOf(TracedCall::ReadDioLatch, port, mapping->Image());
    event.slot = slot;
    event.diTotal = di_total;
    event.doTotal = do_total;
    event.latch = latch_type;
    std::optional<WordPair> words;
    if (di_word != nullptr && do_word != nullptr)
        words = Backplane(mapping->Image()).ReadLatches(slot, di_total, do_total, latch_type);
    return Deliver(Finish(*mapping, event, NoteRead(words, event)), words, di_word, do_word);
}

int zel_ClearDIOLatch(PortHandle port, int slot)
{
    const BackplaneMappings::Mapping* mapping = MappingOf(port);
    if (mapping == nullptr)
        return 0;
    CallEvent event = EventOf(TracedCall::ClearDioLatch, port, mapping->Image());
    event.slot = slot;
    return Finish(*mapping, event, Backplane(mapping->Image()).ClearLatches(slot));
}

int zel_WriteDO(PortHandle port, int slot, int do_total, uint32_t do_word)
{
    const BackplaneMappings::Mapping* mapping = MappingOf(port);
    if (mapping == nullptr)
        return 0;
    CallEvent event = EventOf(TracedCall::WriteDo, port, mapping->Image());
    event.slot = slot;
    event.doTotal = do_total;
    event.doWord = do_word;
    return Finish(*mapping, event, Backplane(mapping->Image()).WriteOutputs(slot, do_total, do_word));
}
