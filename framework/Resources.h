#pragma once

// The program's resources as constant data, found by id: dialog templates
// with their init data, icon groups, and the version. Every program on the
// framework defines ModuleResources(), as a resource script would be linked
// into it.

#include "DialogTemplate.h"
#include "Messages.h"

#include <QIcon>
#include <QImage>

#include <cstdint>
#include <span>

struct DialogResource {
    ResourceId id;
    const DialogTemplate* dialog;
    std::span<const DialogInitEntry> init;
};

// One image of an icon group: square, `size` pixels wide, drawn with at most
// 2^bitsPerPixel colours (4: 16 colours, 8: 256 colours, 24: any colour).
struct IconImageFormat {
    int size;
    int bitsPerPixel;
};

// An icon group: the images it holds, and the code that draws each one. A
// drawn image is QImage::Format_ARGB32 with every pixel either opaque or fully
// transparent, as an icon's colour bits and transparency mask give it.
struct IconGroup {
    ResourceId id;
    std::span<const IconImageFormat> images;
    QImage (*draw)(IconImageFormat format);
};

struct VersionNumber {
    std::uint16_t major;
    std::uint16_t minor;
    std::uint16_t build;
    std::uint16_t revision;
};

struct VersionInfo {
    VersionNumber file;
    VersionNumber product;
};

struct ResourceTable {
    std::span<const DialogResource> dialogs;
    std::span<const IconGroup> iconGroups;
    VersionInfo version;

    // Null when the table holds no such resource.
    const DialogResource* FindDialog(ResourceId id) const;
    const IconGroup* FindIconGroup(ResourceId id) const;
};

// The resources of the running program; defined by the program.
const ResourceTable& ModuleResources();

// An icon with one image per size of the group: of the images of that size,
// the one with the most colours that the screen can show.
QIcon LoadIconGroup(const IconGroup& group, int screenDepth);

// "major.minor.build.revision".
QString VersionText(const VersionNumber& version);
