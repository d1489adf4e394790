#pragma once

// The module side of an opened backplane: what a program that uses the
// modules for a client of its own (the Modbus server, zelmqtt, the scenario
// runner) does on a slot, as the library's calls do it (LibraryCalls.h), but
// recorded in the trace as the changes (ChangeEvent.h) of its origin, not as
// calls: its writes and clears, not its reads. Each refuses, changing nothing, and
// says why: a slot outside 1 to 7 or without a module, a total outside 1 to
// the module's channel count, a latch type other than 0 or 1, a word with
// bits outside the channels written, a call faulted for the slot, a bridged
// slot whose bridge or device is not there, or words that no change can have
// left, or a file cut short under the call. Reads carry only the bits below
// the totals asked for. A write of the outputs of a bridged slot waits for
// the device's verdict.

#include "ChangeEvent.h"
#include "Rack.h"
#include "Refusal.h"
#include "SlotConfig.h"

#include <cstdint>

namespace backplane {

struct BackplaneImage;
struct WatchedMapping;

class ModuleSide {
public:
    ModuleSide(BackplaneImage& image, const WatchedMapping& watched, const ChangeOrigin& origin)
        : image_(&image), watched_(&watched), origin_(origin)
    {
    }

    ModuleResult<WordPair> ReadLevels(int slot, int diTotal, int doTotal) const;
    // latchType 1 for the high latches (channels that rose), 0 for the low.
    ModuleResult<WordPair> ReadLatches(int slot, int diTotal, int doTotal, int latchType) const;
    ModuleResult<Done> ClearLatches(int slot) const;
    // Sets DO channels 1 to doTotal to the word, leaving the others.
    ModuleResult<Done> WriteOutputs(int slot, int doTotal, std::uint32_t doWord) const;
    // Sets the DO channels in the mask to the word's bits, leaving the
    // others, for a client that writes some channels alone. Refuses an empty
    // mask or channels beyond the module's (TotalOutOfRange) and word bits
    // outside the mask (WordTooWide).
    ModuleResult<Done> WriteOutputChannels(int slot, std::uint32_t channels, std::uint32_t doWord) const;
    // The slot's config as it stands, for a slot 1 to 7.
    SlotConfig Config(int slot) const;
    // The same view, its changes recorded as made by origin: a server's,
    // for the client each request came from.
    ModuleSide RecordingAs(const ChangeOrigin& origin) const { return ModuleSide(*image_, *watched_, origin); }

private:
    // A call that was done on a mapping lost meanwhile is refused as FileLost.
    template <typename Value>
    ModuleResult<Value> UnlessLost(ModuleResult<Value> result) const;
    // The trace clock's stamp, against which a bridged slot's are checked.
    std::uint64_t Now() const;

    BackplaneImage* image_;
    const WatchedMapping* watched_;
    ChangeOrigin origin_;
};

} // namespace backplane
