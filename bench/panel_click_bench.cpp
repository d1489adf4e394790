// One "Read DIO and Latch Value" click into plain field storage, through the
// linked libzelsdk on a fresh backplane, beside the same click against a
// library that answers at once: the ratio is what the library costs a click.

#include "ControlIds.h"
#include "PanelCommands.h"
#include "PanelFields.h"
#include "RatioReporter.h"
#include "TemporaryBackplane.h"
#include "ZelsdkLibrary.h"

#include <benchmark/benchmark.h>

#include <array>

namespace {

// Field texts in an array by id, with nothing recorded, so the click's own
// work is all that is timed.
class StoredPanelFields final : public PanelFields {
public:
    StoredPanelFields()
    {
        SetField(IDC_SLOT, u"1");
        SetField(IDC_TOTAL_DO, u"16");
        SetField(IDC_TOTAL_DI, u"16");
    }

    std::u16string ReadFieldAll(ControlId id) override { return texts_[id - IDC_TOTAL_DO]; }
    void SetField(ControlId id, std::u16string_view text) override { texts_[id - IDC_TOTAL_DO] = text; }
    void ShowError(std::u16string_view) override { ++errors; }

    int errors = 0;

private:
    std::array<std::u16string, IDC_SLOT - IDC_TOTAL_DO + 1> texts_;
};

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

void ReadClick(benchmark::State& state, IoLibrary& library)
{
    StoredPanelFields fields;
    for (auto _ : state)
        OnReadDioAndLatch(fields, library);
    if (fields.errors != 0)
        state.SkipWithError("a read failed");
}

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
