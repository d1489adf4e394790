#pragma once

// Internal to libzelsdk: not installed, not part of the ABI.
//
// The backplane files this process has mapped, each counted by the ports
// that use it. Every open looks at what the path names at that moment: a
// file mapped already is used again only while the path still names it and
// it still passes the checks its status allows, and any other file is opened
// and checked afresh. A port keeps the file it was opened on, as a file
// descriptor does, even once the path names another.
//
// A mapping no port uses any more is released, unless the path it was
// opened by still names its file: then it stays mapped, idle, so that a
// program that opens and closes a port for every action (the panel does,
// for every click) does not map and check the file anew each time. An idle
// mapping is released at the first open that finds the path naming another
// file, or when its entry is needed for one. A call that
// races with the close of its own port may still be reading or writing the
// mapping, so a released mapping is never unmapped: its pages are replaced by anonymous
// zero pages at the same addresses and it is marked lost, so such a call
// touches only harmless memory and fails. The entry, and its addresses, are
// then reused for a later file; the free entry released longest ago is taken
// first, so the addresses a racing call might still touch pass to another
// file only after kCapacity - 1 other files have been mapped since. That
// keeps the process's address space bounded (kCapacity images at most) over
// any number of replaced files, and costs the calls nothing but the check of
// the lost flag that a file shrunk under them needs anyway.
//
// Opening and releasing take the process's one mappings lock, which the
// calls never do; it is held across fork() so that a child never inherits it
// taken.

#include "BackplaneFile.h"
#include "BackplaneImage.h"
#include "MappingGuard.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zelsdk {

class BackplaneMappings {
public:
    static constexpr std::size_t kCapacity = 256;

    // One mapped file. Image() stays valid memory for the rest of the process.
    class Mapping {
    public:
        BackplaneImage& Image() const { return *image_; }
        // True once the file was shrunk under the mapping or the mapping was
        // released: whatever a call did on it meanwhile is void.
        bool Lost() const { return watched_->Lost(); }

    private:
        friend class BackplaneMappings;

        // Set when the entry is first used and never changed after, so the
        // calls read them without the lock.
        BackplaneImage* image_ = nullptr;
        WatchedMapping* watched_ = nullptr;
        // Under the lock.
        FileIdentity identity_;
        int users_ = 0;
        bool mapped_ = false; // the file is mapped: in use, or idle
        // The path it was opened by; on the heap, so that the table needs no
        // constructor to run before the first call.
        std::unique_ptr<std::string> path_;
        std::uint64_t releasedAt_ = 0; // 0: never used, or never released
    };

    // One more user of the mapping of the backplane file at path (opening,
    // checking and, when missing, creating it); its index, or nullopt when
    // the file is refused or every entry is in use.
    std::optional<int> Use(const std::string& path);
    // One user fewer; the last leaves the mapping idle.
    void Unuse(int index);

    const Mapping& At(int index) const { return entries_[index]; }

private:
    std::optional<int> UseMapped(const FileIdentity& identity);
    std::optional<int> UseNew(const std::string& path, const BackplaneFile& file);
    // Under the lock: the idle mappings of files other than the one the path
    // names now are released.
    void ReleaseIdleOtherThan(const FileIdentity& current);
    void Release(Mapping& entry);

    std::uint64_t releases_ = 0;
    Mapping entries_[kCapacity];
};

} // namespace zelsdk
