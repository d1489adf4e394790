#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// A 64-bit value beside the sequence number of the last change that set it,
// in 16 aligned bytes that change only by one 16-byte compare-and-swap. The
// slot words are built of these (see SlotWords.h): because every change of a
// value also tells which change it was, a process that resumes after any
// pause can tell that its view is stale, so no step of a change is ever done
// twice or on top of a newer one. The compare-and-swap is lock-free on every
// machine the backplane is built for, so a process killed or stopped in the
// middle of one leaves nothing held.

#include <atomic>
#include <cstdint>

namespace backplane {

__extension__ typedef unsigned __int128 WideBits;

struct alignas(16) SequencedWord {
    std::uint64_t value;
    std::uint64_t seq;
};

static_assert(sizeof(SequencedWord) == sizeof(WideBits));

inline WideBits Wide(SequencedWord word)
{
    return static_cast<WideBits>(word.seq) << 64 | word.value;
}

// One half alone, in one atomic load. Each half is always one that some
// change stored, though the two halves read apart may come from two changes.
inline std::uint64_t LoadValue(SequencedWord& word)
{
    return std::atomic_ref<std::uint64_t>(word.value).load(std::memory_order_acquire);
}

inline std::uint64_t LoadSeq(SequencedWord& word)
{
    return std::atomic_ref<std::uint64_t>(word.seq).load(std::memory_order_acquire);
}

// Both halves as they stood together at one instant, for a word whose every
// change raises its sequence number: the value read between two equal
// sequence numbers belongs to that number.
inline SequencedWord LoadTogether(SequencedWord& word)
{
    for (;;) {
        std::uint64_t seq = LoadSeq(word);
        std::uint64_t value = LoadValue(word);
        if (LoadSeq(word) == seq)
            return SequencedWord{value, seq};
    }
}

// Replaces the word with desired when it still holds expected exactly.
//
// On x86-64 the instruction is written out: ThreadSanitizer replaces the
// compiler's 16-byte compare-and-swap with one made under a lock of its own
// process, which is not atomic for the other processes sharing the file, nor
// for the 8-byte loads above. The instruction itself is atomic everywhere.
inline bool CompareAndSwap(SequencedWord& word, SequencedWord expected, SequencedWord desired)
{
#if defined(__x86_64__)
    bool swapped = false;
    __asm__ __volatile__("lock cmpxchg16b %1"
                         : "=@ccz"(swapped), "+m"(word), "+a"(expected.value), "+d"(expected.seq)
                         : "b"(desired.value), "c"(desired.seq)
                         : "memory");
    return swapped;
#else
    return __sync_bool_compare_and_swap(reinterpret_cast<WideBits*>(&word), Wide(expected), Wide(desired));
#endif
}

} // namespace backplane
