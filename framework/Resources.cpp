/*
 * Looks up dialogs and icon groups by a linear search, where the first entry with the id wins, and
 * builds an icon from the best image of each size. The pointers returned point into the table's
 * own data.
 */
#include "Resources.h"

#include <QPixmap>

#include <map>

const DialogResource* ResourceTable::FindDialog(ResourceId id) const
{
    for (const DialogResource& resource : dialogs)
        if (resource.id == id)
            return &resource;
    return nullptr;
}

const IconGroup* ResourceTable::FindIconGroup(ResourceId id) const
{
    for (const IconGroup& group : iconGroups)
        if (group.id == id)
            return &group;
    return nullptr;
}

QIcon LoadIconGroup(const IconGroup& group, int screenDepth)
{
    // Per size, the deepest image the screen shows; an image deeper than the
    // screen only when the group has nothing shallower.
    std::map<int, IconImageFormat> chosen;
    for (const IconImageFormat& format : group.images) {
        auto found = chosen.find(format.size);
        if (found == chosen.end()) {
            chosen.emplace(format.size, format);
            continue;
        }
        const int current = found->second.bitsPerPixel;
        const bool fits = format.bitsPerPixel <= screenDepth;
        // On an 8-bit screen, images of 24, 4 and 8 bits in that order end at 8: 4 replaces the
        // too deep 24, then 8 replaces 4 as deeper but still fitting. On equal depth the earlier
        // image stays.
        const bool better =
            current > screenDepth ? format.bitsPerPixel < current : fits && format.bitsPerPixel > current;
        if (better)
            found->second = format;
    }

    QIcon icon;
    for (const auto& [size, format] : chosen)
        icon.addPixmap(QPixmap::fromImage(group.draw(format)));
    return icon;
}

QString VersionText(const VersionNumber& version)
{
    return QStringLiteral("%1.%2.%3.%4").arg(version.major).arg(version.minor).arg(version.build).arg(version.revision);
}
