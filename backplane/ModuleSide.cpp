#include "ModuleSide.h"

#include "MappingGuard.h"
#include "SlotOperations.h"
#include "TraceClock.h"

namespace backplane {

template <typename Value>
ModuleResult<Value> ModuleSide::UnlessLost(ModuleResult<Value> result) const
{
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
    return UnlessLost(SlotOperations(*image_).ClearLatches(slot, Now()));
}

ModuleResult<Done> ModuleSide::WriteOutputs(int slot, int doTotal, std::uint32_t doWord) const
{
    return UnlessLost(SlotOperations(*image_).WriteOutputs(slot, doTotal, doWord, Now()));
}

ModuleResult<Done> ModuleSide::WriteOutputChannels(int slot, std::uint32_t channels, std::uint32_t doWord) const
{
    return UnlessLost(SlotOperations(*image_).WriteOutputChannels(slot, channels, doWord, Now()));
}

SlotConfig ModuleSide::Config(int slot) const
{
    return SlotOperations(*image_).Config(slot);
}

} // namespace backplane
