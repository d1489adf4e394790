/*
 * Fills the caller's image in place: header, trace clock, then the packed config and number of
 * each slot. Other fields keep the zeros the caller supplied.
 */
#include "DefaultRack.h"

#include "TraceClock.h"

#include <cassert>

namespace backplane {

SlotConfig DefaultSlotConfig(int slot)
{
    assert(slot >= 1 && slot <= kSlotCount);
    switch (slot) {
    case 1:
        return SlotConfig{.present = true, .diChannels = 16, .doChannels = 16};
    case 2:
        return SlotConfig{.present = true, .diChannels = 32, .doChannels = 32, .loopback = true};
    default:
        return SlotConfig{};
    }
}

void BuildDefaultImage(BackplaneImage& image)
{
    image.header.magic = kBackplaneMagic;
    image.header.version = kBackplaneVersion;
    image.header.imageSize = sizeof(BackplaneImage);
    StartTraceClock(image.clock);
    // Slots count from 1 and the array from 0, so slot 2 goes into slots[1].
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        image.slots[slot - 1].config = EncodeConfig(DefaultSlotConfig(slot));
        image.slots[slot - 1].number = static_cast<std::uint32_t>(slot);
    }
}

} // namespace backplane
