/*
 * Decides whether raw bytes can be used as a backplane image, by copying the header, trace clock
 * and slots into locals and testing only those copies. Sizes are tested first because the copying
 * has no bounds check of its own; magic and version come before the tables, whose meaning depends
 * on them.
 */
#include "BackplaneCheck.h"

#include "BackplaneImage.h"
#include "ConfigWord.h"
#include "TraceClock.h"

#include <cstring>

namespace backplane {

namespace {

template <typename Part>
void CopyPart(Part& part, std::span<const std::byte> fileStart, std::size_t offset)
{
    // Copying bytes avoids any demand on the span's alignment.
    std::memcpy(&part, fileStart.data() + offset, sizeof(Part));
}

bool SlotsDecode(const SlotState (&slots)[kSlotCount])
{
    for (int index = 0; index < kSlotCount; ++index) {
        const SlotState& slot = slots[index];
        // Each slot stores its own 1-based number, so slots[0] must hold 1.
        if (!IsValidConfigWord(slot.config) || slot.number != static_cast<std::uint32_t>(index + 1))
            return false;
    }
    return true;
}

} // namespace

std::size_t CheckedPrefixSize()
{
    // Header and slots must lie before the trace, or their copies would overrun this prefix.
    return offsetof(BackplaneImage, trace);
}

std::size_t TraceClockOffset()
{
    return offsetof(BackplaneImage, clock);
}

ImageProblem CheckBackplaneImage(std::span<const std::byte> fileStart, std::span<const std::byte> fileClock,
                                 std::uint64_t fileSize)
{
    if (fileSize != sizeof(BackplaneImage) || fileStart.size() < CheckedPrefixSize() ||
        fileClock.size() < sizeof(TraceClock))
        return ImageProblem::WrongSize;

    BackplaneHeader header;
    TraceClock clock;
    SlotState slots[kSlotCount];
    CopyPart(header, fileStart, offsetof(BackplaneImage, header));
    // Offset 0, as this span begins at the clock itself.
    CopyPart(clock, fileClock, 0);
    CopyPart(slots, fileStart, offsetof(BackplaneImage, slots));

    if (header.magic != kBackplaneMagic)
        return ImageProblem::WrongMagic;
    if (header.version != kBackplaneVersion)
        return ImageProblem::WrongVersion;
    if (header.imageSize != sizeof(BackplaneImage) || header.openFault > 1 || header.resetPending > 1 ||
        !IsValidTraceClock(clock) || !SlotsDecode(slots))
        return ImageProblem::CorruptTables;
    return ImageProblem::None;
}

} // namespace backplane
