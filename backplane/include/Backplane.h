#pragma once

// An opened backplane: the one way every program reaches the shared file.
// The handle owns the path it was opened by, the open file, its shared
// mapping and whether that mapping was lost (the file shrunk under it), and
// gives out a view for each kind of program: the module side, the library
// calls, the simulator side, the bridged slots, the trace, the notice of
// changes, the admin lock, the claim of each program that serves the
// backplane (ServiceClaim.h) and the claim of a zelsim run's slots
// (RunClaim.h). The file's layout stays behind it.
//
// A handle keeps the file it was opened on, as a file descriptor does, even
// once the path names another file; ChangeAtPath tells a program that
// follows the path when to open it again. Views, locks and claims refer to
// the handle's mapping and open file, so they must not outlive it.

#include "AdminLock.h"
#include "BridgedSlots.h"
#include "ChangeNotice.h"
#include "FileError.h"
#include "LibraryCalls.h"
#include "ModuleSide.h"
#include "RunClaim.h"
#include "ServiceClaim.h"
#include "SimulatorSide.h"
#include "TraceCursor.h"
#include "UniqueFd.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace backplane {

struct BackplaneImage;
struct WatchedMapping;

// What became of the file at a handle's path since the handle opened it.
struct PathChange {
    enum class Kind {
        Removed,
        Replaced,
        CannotLook, // the path cannot be looked up: error says why
    };
    Kind kind = Kind::Replaced;
    int error = 0;
};

class Backplane {
public:
    // Opens the backplane file at path (see BackplanePath.h for where it
    // is), making it with the default rack when missing, checks it and maps
    // it shared. nullopt, with why in error, when it is refused; a refused
    // file is left exactly as it is.
    static std::optional<Backplane> Open(const std::string& path, FileError& error);

    Backplane(Backplane&& other) noexcept;
    Backplane& operator=(Backplane&& other) noexcept;
    Backplane(const Backplane&) = delete;
    Backplane& operator=(const Backplane&) = delete;
    ~Backplane();

    const std::string& Path() const { return path_; }
    FileIdentity Identity() const { return identity_; }
    // True once the file was shrunk under the mapping, or the handle let it
    // go: the image then reads as zeros, and nothing read from it since the
    // loss means anything.
    bool Lost() const;
    // The file's header checked again, for a file another process may have
    // written over in place since it was opened: FileProblem::None while it
    // still passes. The status is the path's to check (BackplanePath.h).
    FileError CheckHeaderAgain() const;
    // nullopt while the path still names the open file.
    std::optional<PathChange> ChangeAtPath() const;
    // Whether an open of the path would take this very file as it stands,
    // told by one lstat of the path and the mapping: the path names the file
    // still, its status passes every check of an open (kind, owner, mode,
    // size) and its header those of CheckHeaderAgain. Not the directory's:
    // see Backplane.cpp.
    bool SoundAtPath() const;
    // Whether the open file is shorter than its image now: another process
    // cut it short. A cut that leaves part of the file's last page is met
    // by no access to the mapping, so only this tells it.
    bool CutShort() const;

    // Inline, as every library call asks for its view.
    // The changes a view makes are recorded in the trace as made by origin
    // (ChangeEvent.h); a program says which it is.
    ModuleSide Module(const ChangeOrigin& origin = {}) const { return ModuleSide(*image_, *watched_, origin); }
    LibraryCalls Calls() const { return LibraryCalls(*image_, *watched_); }
    SimulatorSide Simulator(const ChangeOrigin& origin = {}) const { return SimulatorSide(*image_, origin); }
    BridgedSlots Bridged() const { return BridgedSlots(*image_); }
    ChangeNotice Changes() const { return ChangeNotice(*image_); }
    // A cursor from the oldest record the trace holds, and all of them.
    TraceCursor Trace() const;
    TraceBatch WholeTrace() const;

    // See AdminLock.h.
    std::optional<AdminLock> LockAdmin() const;
    std::optional<AdminLock> LockAdminWithin(std::chrono::milliseconds limit) const;
    // See ServiceClaim.h.
    std::optional<ServiceClaim> ClaimService(ServiceKind kind, std::uint32_t pid) const;
    std::optional<RunningService> RunningServiceOf(ServiceKind kind) const;
    // See RunClaim.h.
    std::optional<RunClaim> ClaimSlotsForRun(const std::vector<int>& slots, std::uint32_t pid, ClaimedSlot& held) const;

    // For a process that keeps the addresses of its mappings for good, as
    // libzelsdk does, so that a call racing with the close of its port only
    // ever touches harmless memory. Release lets go of the file: the pages
    // become anonymous zero pages at the same addresses and the handle is
    // lost. Reopen maps the file at path over those addresses, as Open would
    // open it; on failure the handle stays released.
    void Release();
    bool Reopen(const std::string& path, FileError& error);

private:
    // The tests and benchmarks of the core itself reach the layout through
    // it (BackplaneInternals.h, not on the public include path).
    friend struct BackplaneInternals;

    Backplane(std::string path, UniqueFd fd, FileIdentity identity, uid_t owner, BackplaneImage* image,
              WatchedMapping* watched);
    void Unmap();

    std::string path_;
    UniqueFd fd_;
    FileIdentity identity_;
    uid_t owner_; // the user the file was checked for
    BackplaneImage* image_ = nullptr;
    WatchedMapping* watched_ = nullptr;
};

} // namespace backplane
