#pragma once

// The work of the six calls of zelsdk.h on an opened backplane, each recorded
// in the backplane's call trace with the handle of the port it was made on.
// libzelsdk keeps the ports and the C interface; everything a call does on
// the backplane is one function here, so that it compiles as one piece with
// the slot's words and the thread's trace ring.
//
// Each returns what its C call returns: true for success, and false also
// when the mapping was lost while it ran (the file was shrunk under it or let
// go), whatever the call did. A failed call leaves the words untouched.

#include "Rack.h"

#include <cstdint>
#include <optional>

namespace backplane {

struct BackplaneImage;
struct WatchedMapping;

class LibraryCalls {
public:
    LibraryCalls(BackplaneImage& image, const WatchedMapping& watched) : image_(&image), watched_(&watched) {}

    // Whether uart_Open is made to fail on this backplane.
    bool OpenFaulted() const;
    // Records an open or a close that did or did not happen.
    bool Open(std::uint32_t handle, bool opened) const;
    bool Close(std::uint32_t handle, bool closed) const;
    // The words read go to diWord and doWord only when the call returns
    // true. Either nullptr: the caller has nowhere to put them, so the call
    // fails.
    bool ReadDio(std::uint32_t handle, int slot, int diTotal, int doTotal, std::uint32_t* diWord,
                 std::uint32_t* doWord) const;
    // ReadDio for the common case alone, as ReadDio would make it; nullopt,
    // with nothing done and nothing recorded, for every other case, which the
    // caller then makes with ReadDio. Apart, so that the common read needs no
    // frame for the calls the other cases make.
    std::optional<bool> ReadDioAtOnce(std::uint32_t handle, int slot, int diTotal, int doTotal, std::uint32_t* diWord,
                                      std::uint32_t* doWord) const;
    bool ReadDioLatch(std::uint32_t handle, int slot, int diTotal, int doTotal, int latchType, std::uint32_t* diWord,
                      std::uint32_t* doWord) const;
    // The same for ReadDioLatch.
    std::optional<bool> ReadDioLatchAtOnce(std::uint32_t handle, int slot, int diTotal, int doTotal, int latchType,
                                           std::uint32_t* diWord, std::uint32_t* doWord) const;
    bool ClearDioLatch(std::uint32_t handle, int slot) const;
    bool WriteDo(std::uint32_t handle, int slot, int doTotal, std::uint32_t doWord) const;
    // The same for WriteDo.
    std::optional<bool> WriteDoAtOnce(std::uint32_t handle, int slot, int doTotal, std::uint32_t doWord) const;

private:
    BackplaneImage* image_;
    const WatchedMapping* watched_;
};

} // namespace backplane
