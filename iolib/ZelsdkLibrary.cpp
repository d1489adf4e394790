/*
 * Each method passes its arguments to one C call and turns a nonzero int result into true; no
 * state is kept, so the caller holds the handle from Open and passes it back.
 */
#include "ZelsdkLibrary.h"

PortHandle ZelsdkLibrary::Open(const wchar_t* port)
{
    return uart_Open(port);
}

bool ZelsdkLibrary::Close(PortHandle port)
{
    return uart_Close(port) != 0;
}

bool ZelsdkLibrary::ReadDio(PortHandle port, int slot, int diTotal, int doTotal, std::uint32_t& diWord,
                            std::uint32_t& doWord)
{
    return zel_ReadDIO(port, slot, diTotal, doTotal, &diWord, &doWord) != 0;
}

bool ZelsdkLibrary::ReadDioLatch(PortHandle port, int slot, int diTotal, int doTotal, LatchType latch,
                                 std::uint32_t& diWord, std::uint32_t& doWord)
{
    // The enum's values are the C call's own codes, Low 0 and High 1, so renumbering it would read
    // the wrong latches.
    return zel_ReadDIOLatch(port, slot, diTotal, doTotal, static_cast<int>(latch), &diWord, &doWord) != 0;
}

bool ZelsdkLibrary::ClearDioLatch(PortHandle port, int slot)
{
    return zel_ClearDIOLatch(port, slot) != 0;
}

bool ZelsdkLibrary::WriteDo(PortHandle port, int slot, int doTotal, std::uint32_t doWord)
{
    return zel_WriteDO(port, slot, doTotal, doWord) != 0;
}
