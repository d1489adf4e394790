#pragma once

// The panel's Read DIO and Latch Value click, repeated for a benchmark on
// fields kept in memory, through the library given: only the click's own
// work is timed. A read that fails fails the benchmark, so that no figure
// comes from error paths.

#include "IoLibrary.h"
#include "PanelCommands.h"
#include "StoredPanelFields.h"

#include <benchmark/benchmark.h>

#include <string_view>

inline void ReadClick(benchmark::State& state, IoLibrary& library, std::u16string_view slot = u"1")
{
    StoredPanelFields fields(slot);
    for (auto _ : state)
        OnReadDioAndLatch(fields, library);
    if (fields.errors != 0)
        state.SkipWithError("a read failed");
}
