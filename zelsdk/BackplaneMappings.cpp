#include "BackplaneMappings.h"

#include "BackplaneFile.h"

#include <algorithm>

namespace zelsdk {

std::optional<int> BackplaneMappings::Map(const std::string& path)
{
    FileError error;
    std::optional<BackplaneFile> file = OpenBackplaneFile(path, error);
    if (!file)
        return std::nullopt;

    // A mapped file is kept open by its mapping, so its inode number cannot
    // have been given to another file.
    std::size_t claimed = std::min(claimed_.load(std::memory_order_acquire), kCapacity);
    for (std::size_t index = 0; index < claimed; ++index) {
        const Entry& entry = entries_[index];
        if (entry.image.load(std::memory_order_acquire) != nullptr && entry.device == file->device &&
            entry.inode == file->inode)
            return static_cast<int>(index);
    }

    std::optional<MappedBackplane> mapping = MappedBackplane::Map(*file, error);
    if (!mapping)
        return std::nullopt;
    std::size_t index = claimed_.fetch_add(1, std::memory_order_acq_rel);
    if (index >= kCapacity)
        return std::nullopt;
    Entry& entry = entries_[index];
    entry.device = file->device;
    entry.inode = file->inode;
    entry.image.store(mapping->Release(), std::memory_order_release);
    return static_cast<int>(index);
}

} // namespace zelsdk
