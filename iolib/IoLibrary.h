#pragma once

// The program's view of the six I/O library calls. The panel commands reach
// the module only through this interface, so they can be exercised against a
// fake as well as against the linked library (ZelsdkLibrary).
//
// Each call mirrors its C counterpart in zelsdk.h; results are true for
// success where the C call returns nonzero.

#include "zelsdk.h"

#include <cstdint>

enum class LatchType : int {
    Low = 0,
    High = 1,
};

class IoLibrary {
public:
    virtual ~IoLibrary() = default;

    virtual PortHandle Open(const wchar_t* port) = 0;
    virtual bool Close(PortHandle port) = 0;
    virtual bool ReadDio(PortHandle port, int slot, int diTotal, int doTotal, std::uint32_t& diWord,
                         std::uint32_t& doWord) = 0;
    virtual bool ReadDioLatch(PortHandle port, int slot, int diTotal, int doTotal, LatchType latch,
                              std::uint32_t& diWord, std::uint32_t& doWord) = 0;
    virtual bool ClearDioLatch(PortHandle port, int slot) = 0;
    virtual bool WriteDo(PortHandle port, int slot, int doTotal, std::uint32_t doWord) = 0;
};
