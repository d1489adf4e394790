// One "Read DIO and Latch Value" click into plain field storage, through the
// linked libzelsdk on a fresh backplane, beside the same click against a
// library that answers at once: the ratio is what the library costs a click.

#include "PanelCommands.h"
#include "RatioReporter.h"
#include "ReadClick.h"
#include "StoredPanelFields.h"
#include "TemporaryBackplane.h"
#include "ZelsdkLibrary.h"

#include <benchmark/benchmark.h>

namespace {

class InstantLibrary final : public IoLibrary {
public:
    PortHandle Open(const wchar_t*) override { return reinterpret_cast<PortHandle>(this); }
    bool Close(PortHandle) override { return true; }
    bool ReadDio(PortHandle, int, int, int, std::uint32_t& diWord, std::uint32_t& doWord) override
    {
        return Answer(diWord, doWord);
    }
    bool ReadDioLatch(PortHandle, int, int, int, LatchType, std::uint32_t& diWord, std::uint32_t& doWord) override
    {
        return Answer(diWord, doWord);
    }
    bool ClearDioLatch(PortHandle, int) override { return true; }
    bool WriteDo(PortHandle, int, int, std::uint32_t) override { return true; }

private:
    static bool Answer(std::uint32_t& diWord, std::uint32_t& doWord)
    {
        diWord = 0x5;
        doWord = 0xFF;
        return true;
    }
};

void BM_ReadClick_InstantLibrary(benchmark::State& state)
{
    InstantLibrary library;
    ReadClick(state, library);
}
BENCHMARK(BM_ReadClick_InstantLibrary);

void BM_ReadClick_Zelsdk(benchmark::State& state)
{
    ZelsdkLibrary library;
    ReadClick(state, library);
}
BENCHMARK(BM_ReadClick_Zelsdk);

} // namespace

int main(int argc, char** argv)
{
    TemporaryBackplane backplane;
    return RunBenchmarksWithRatios(argc, argv, {{"BM_ReadClick_Zelsdk", "BM_ReadClick_InstantLibrary", "time", 2.0}});
}
