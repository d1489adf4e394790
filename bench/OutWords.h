#pragma once

// Where the benchmarks' read calls put their words: at one fixed place, 2 KB
// into a page of its own. On the stack they would land wherever the
// address-space randomisation put the frame, and at some places a word
// stored at the end of one call has the same low twelve address bits as one
// that the next call loads, which the CPU takes for a dependency on the
// store: some 10 ns a call on the development machine, in one run out of
// three or so, whatever the call does.

#include <cstddef>
#include <cstdint>

struct alignas(4096) OutWordsPage {
    std::byte before[2048];
    std::uint32_t di;
    std::uint32_t dout;
};

inline OutWordsPage outWords;
