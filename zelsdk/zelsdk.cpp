// The six calls of zelsdk.h over the shared backplane. Each finds the mapping
// its port stands for, lets the backplane do the work, and records itself in
// the backplane's call trace. Calls with a handle that is not open reach no
// backplane, so they fail without being recorded.

#include "zelsdk.h"

#include "Backplane.h"
#include "BackplaneFile.h"
#include "BackplaneMappings.h"
#include "CallTrace.h"
#include "PortTable.h"
#include "RecentBackplane.h"

#include <cstdint>
#include <optional>

namespace {

using namespace zelsdk;

constinit PortTable ports;
constinit BackplaneMappings mappings;

[[gnu::always_inline]] inline BackplaneImage* ImageOf(PortHandle port)
{
    int mapping = ports.Find(port);
    return mapping == PortTable::kNoPort ? nullptr : &mappings.Image(mapping);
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
// do. Forced inline, so that the event is built in registers and stored
// straight into the thread's ring.
[[gnu::always_inline]] inline int Finish(BackplaneImage& image, CallEvent& event, bool result)
{
    event.result = result;
    CallTrace(image).Record(event);
    return result ? 1 : 0;
}

// Stores a pair that was read; a failed read leaves the out-words untouched.
bool Deliver(const std::optional<WordPair>& words, std::uint32_t* diWord, std::uint32_t* doWord, CallEvent& event)
{
    if (!words)
        return false;
    *diWord = event.diRead = words->diWord;
    *doWord = event.doRead = words->doWord;
    return true;
}

} // namespace

PortHandle uart_Open(const wchar_t* port)
{
    // Only the empty port name selects the backplane.
    if (port == nullptr || *port != L'\0')
        return nullptr;
    std::optional<int> mapping = MapRecentlyChecked(mappings, BackplanePath());
    if (!mapping)
        return nullptr;
    BackplaneImage& image = mappings.Image(*mapping);
    PortHandle handle = Backplane(image).OpenFaulted() ? nullptr : ports.Open(static_cast<std::uint16_t>(*mapping));
    CallEvent event = EventOf(TracedCall::Open, handle, image);
    Finish(image, event, handle != nullptr);
    return handle;
}

int uart_Close(PortHandle port)
{
    BackplaneImage* image = ImageOf(port);
    if (image == nullptr)
        return 0;
    CallEvent event = EventOf(TracedCall::Close, port, *image);
    return Finish(*image, event, ports.Close(port));
}

int zel_ReadDIO(PortHandle port, int slot, int di_total, int do_total, uint32_t* di_word, uint32_t* do_word)
{
    BackplaneImage* image = ImageOf(port);
    if (image == nullptr)
        return 0;
    CallEvent event = EventOf(TracedCall::ReadDio, port, *image);
    event.slot = slot;
    event.diTotal = di_total;
    event.doTotal = do_total;
    std::optional<WordPair> words;
    if (di_word != nullptr && do_word != nullptr)
        words = Backplane(*image).ReadLevels(slot, di_total, do_total);
    return Finish(*image, event, Deliver(words, di_word, do_word, event));
}

int zel_ReadDIOLatch(PortHandle port, int slot, int di_total, int do_total, int latch_type, uint32_t* di_word,
                     uint32_t* do_word)
{
    BackplaneImage* image = ImageOf(port);
    if (image == nullptr)
        return 0;
    CallEvent event = EventOf(TracedCall::ReadDioLatch, port, *image);
    event.slot = slot;
    event.diTotal = di_total;
    event.doTotal = do_total;
    event.latch = latch_type;
    std::optional<WordPair> words;
    if (di_word != nullptr && do_word != nullptr)
        words = Backplane(*image).ReadLatches(slot, di_total, do_total, latch_type);
    return Finish(*image, event, Deliver(words, di_word, do_word, event));
}

int zel_ClearDIOLatch(PortHandle port, int slot)
{
    BackplaneImage* image = ImageOf(port);
    if (image == nullptr)
        return 0;
    CallEvent event = EventOf(TracedCall::ClearDioLatch, port, *image);
    event.slot = slot;
    return Finish(*image, event, Backplane(*image).ClearLatches(slot));
}

int zel_WriteDO(PortHandle port, int slot, int do_total, uint32_t do_word)
{
    BackplaneImage* image = ImageOf(port);
    if (image == nullptr)
        return 0;
    CallEvent event = EventOf(TracedCall::WriteDo, port, *image);
    event.slot = slot;
    event.doTotal = do_total;
    event.doWord = do_word;
    return Finish(*image, event, Backplane(*image).WriteOutputs(slot, do_total, do_word));
}
