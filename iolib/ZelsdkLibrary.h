#pragma once

// IoLibrary forwarding to the zelsdk symbols the program is linked against.
// Whichever libzelsdk.so.1 the loader finds answers the calls.

#include "IoLibrary.h"

class ZelsdkLibrary final : public IoLibrary {
public:
    PortHandle Open(const wchar_t* port) override;
    bool Close(PortHandle port) override;
    bool ReadDio(PortHandle port, int slot, int diTotal, int doTotal, std::uint32_t& diWord,
                 std::uint32_t& doWord) override;
    bool ReadDioLatch(PortHandle port, int slot, int diTotal, int doTotal, LatchType latch, std::uint32_t& diWord,
                      std::uint32_t& doWord) override;
    bool ClearDioLatch(PortHandle port, int slot) override;
    bool WriteDo(PortHandle port, int slot, int doTotal, std::uint32_t doWord) override;
};
