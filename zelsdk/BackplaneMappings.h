#pragma once

// Internal to libzelsdk: not installed, not part of the ABI.
//
// The backplanes this process has open, each counted by the ports that use
// it. Every open looks at what the path names at that moment: a backplane
// open already is used again only while the path still names its file and
// the file still passes the checks, and any other file is opened and checked
// afresh. A port keeps the file it was opened on, as a file descriptor does,
// even once the path names another.
//
// The open of the common case, the path naming the file of the last open
// (the current backplane), takes one lstat of the path and the checks the
// mapping allows (Backplane::SoundAtPath); a close makes no system call. A
// program that opens and closes a port for every action (the panel does,
// for every click) so neither maps nor checks the file anew each time: the
// current backplane stays open, idle, once no port uses it, until an open
// finds the path naming another file or none, and any other backplane is
// released when its last port closes. A call that races with the close of
// its own port may still be reading or writing the mapping, so a released
// backplane is never unmapped: its pages are replaced by anonymous zero
// pages at the same addresses and it is marked lost, so such a call touches
// only harmless memory and fails (Backplane::Release). The entry, and its
// addresses, are then reused for a later file; the free entry released
// longest ago is taken first, so the addresses a racing call might still
// touch pass to another file only after kCapacity - 1 other files have been
// mapped since. That keeps the process's address space bounded (kCapacity
// images at most) over any number of replaced files, and costs the calls
// nothing but the check of the lost flag that a file shrunk under them needs
// anyway.
//
// Opening and releasing take the process's one mappings lock, which the
// calls never do; it is held across fork() so that a child never inherits it
// taken.

#include "Backplane.h"
#include "LibraryCalls.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zelsdk {

class BackplaneMappings {
public:
    static constexpr std::size_t kCapacity = 256;

    // One more user of the backplane at path (opening, checking and, when
    // missing, creating it); its index, or nullopt when the file is refused
    // (the first refusal of a path says why on stderr, RefusalReport.h) or
    // every entry is in use.
    std::optional<int> Use(const std::string& path);
    // One user fewer; the last leaves the backplane idle.
    void Unuse(int index);

    // The backplane of an entry in use. It stays valid memory for the rest
    // of the process.
    const backplane::Backplane& At(int index) const { return *entries_[index].backplane; }
    // Its calls, kept in the entry so that a call reaches the mapping with
    // one load fewer.
    const backplane::LibraryCalls& CallsAt(int index) const { return *entries_[index].calls; }

private:
    struct Entry {
        // Made when the entry is first used and never freed or moved after,
        // so the calls reach it without the lock.
        backplane::Backplane* backplane = nullptr;
        // Made with it: the backplane maps every file it opens at the same
        // addresses, so they stay right for each later file.
        std::optional<backplane::LibraryCalls> calls;
        // Under the lock.
        int users = 0;
        bool open = false;            // in use, or idle
        std::uint64_t releasedAt = 0; // 0: never used, or never released
    };

    // Use, under the lock. The current backplane, when the path names it
    // still and it passes the checks.
    std::optional<int> UseCurrent(const std::string& path);
    // Any other: why a refused file was refused in error.
    std::optional<int> UseAt(const std::string& path, backplane::FileError& error);
    std::optional<int> UseOpen(const backplane::FileIdentity& identity);
    std::optional<int> UseNew(const std::string& path, backplane::FileError& error);
    Entry* ChooseFree();
    // Under the lock, when the path names a file of the wrong size: the
    // backplanes whose files were cut short are let go, those in use too,
    // so that their ports fail from then on.
    void ReleaseCutShort();
    void Release(Entry& entry);

    static constexpr int kNoEntry = -1;

    std::uint64_t releases_ = 0;
    // The entry of the file the path named at the last open that took one:
    // the only entry that may be open with no users.
    int current_ = kNoEntry;
    Entry entries_[kCapacity];
};

} // namespace zelsdk
