#include "ModuleSide.h"

#include "MappingGuard.h"
#include "SlotOperations.h"

namespace zelsdk {

template <typename Value>
ModuleResult<Value> ModuleSide::UnlessLost(ModuleResult<Value> result) const
{
    if (watched_->Lost())
        return Refusal::FileLost;
    return result;
}

ModuleResult<WordPair> ModuleSide::ReadLevels(int slot, int diTotal, int doTotal) const
{
    return UnlessLost(SlotOperations(*image_).ReadLevels(slot, diTotal, doTotal));
}

ModuleResult<WordPair> ModuleSide::ReadLatches(int slot, int diTotal, int doTotal, int latchType) const
{
    return UnlessLost(SlotOperations(*image_).ReadLatches(slot, diTotal, doTotal, latchType));
}

ModuleResult<Done> ModuleSide::ClearLatches(int slot) const
{
    return UnlessLost(SlotOperations(*image_).ClearLatches(slot));
}

ModuleResult<Done> ModuleSide::WriteOutputs(int slot, int doTotal, std::uint32_t doWord) const
{
    return UnlessLost(SlotOperations(*image_).WriteOutputs(slot, doTotal, doWord));
}

ModuleResult<Done> ModuleSide::WriteOutputChannels(int slot, std::uint32_t channels, std::uint32_t doWord) const
{
    return UnlessLost(SlotOperations(*image_).WriteOutputChannels(slot, channels, doWord));
}

SlotConfig ModuleSide::Config(int slot) const
{
    return SlotOperations(*image_).Config(slot);
}

} // namespace zelsdk
