/*
 * Runs the calls of a module's side on the shared image. A read or change goes through
 * SlotOperations with the current trace stamp; a change that was done is then recorded with this
 * side's origin, and the result passes UnlessLost last. That order matters, because only a check
 * after the work can tell that the mapping was lost during it.
 */
#include "ModuleSide.h"

#include "ChangeRecording.h"
#include "MappingGuard.h"
#include "SlotOperations.h"
#include "TraceClock.h"

namespace backplane {

namespace {

// A bridged slot's device made the change, and the bridge recorded it: the
// write is recorded with the levels it left standing.
void RecordWrite(BackplaneImage& image, const ChangeOrigin& origin, int slot, std::uint32_t channels,
                 const ModuleResult<WrittenLevels>& written)
{
    if (!written)
        return;
    // A write that did not go by the slot brings no levels of its own here, so they are read from
    // the slot after it.
    LevelChange levels = written->bySlot ? written->levels : SlotOperations(image).StandingLevels(slot);
    RecordChangeNow(image, origin, {ChangeKind::WriteDo, slot, levels, channels});
}

// Only whether it was done, for the face.
template <typename Value>
ModuleResult<Done> AsDone(const ModuleResult<Value>& result)
{
    // The reason of a refusal is kept; only the value is dropped.
    if (!result)
        return result.Why();
    return Done{};
}

} // namespace

template <typename Value>
ModuleResult<Value> ModuleSide::UnlessLost(ModuleResult<Value> result) const
{
    // A fault during the operation turns the pages to zeros and lets it finish, so its result may
    // look good yet be made of zeros. The flag lives outside the image and survives that.
    if (watched_->Lost())
        return Refusal::FileLost;
    return result;
}

std::uint64_t ModuleSide::Now() const
{
    return TraceStamp(image_->clock);
}

ModuleResult<WordPair> ModuleSide::ReadLevels(int slot, int diTotal, int doTotal) const
{
    return UnlessLost(SlotOperations(*image_).ReadLevels(slot, diTotal, doTotal, Now()));
}

ModuleResult<WordPair> ModuleSide::ReadLatches(int slot, int diTotal, int doTotal, int latchType) const
{
    return UnlessLost(SlotOperations(*image_).ReadLatches(slot, diTotal, doTotal, latchType, Now()));
}

ModuleResult<Done> ModuleSide::ClearLatches(int slot) const
{
    ModuleResult<LevelChange> cleared = SlotOperations(*image_).ClearLatches(slot, Now());
    if (cleared)
        RecordChangeNow(*image_, origin_, {ChangeKind::ClearLatches, slot, *cleared});
    return UnlessLost(AsDone(cleared));
}

ModuleResult<Done> ModuleSide::WriteOutputs(int slot, int doTotal, std::uint32_t doWord) const
{
    ModuleResult<WrittenLevels> written = SlotOperations(*image_).WriteOutputs(slot, doTotal, doWord, Now());
    // A write of the whole word counts for the channels of the total, whereas WriteOutputChannels
    // records just those it was given.
    RecordWrite(*image_, origin_, slot, ChannelMask(doTotal), written);
    return UnlessLost(AsDone(written));
}

ModuleResult<Done> ModuleSide::WriteOutputChannels(int slot, std::uint32_t channels, std::uint32_t doWord) const
{
    ModuleResult<WrittenLevels> written = SlotOperations(*image_).WriteOutputChannels(slot, channels, doWord, Now());
    RecordWrite(*image_, origin_, slot, channels, written);
    return UnlessLost(AsDone(written));
}

SlotConfig ModuleSide::Config(int slot) const
{
    return SlotOperations(*image_).Config(slot);
}

} // namespace backplane
