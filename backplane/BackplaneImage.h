#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// The layout of the backplane file: a header, the seven slots, the records
// of the programs that keep them company, the rings of recorded calls and
// the trace clock. Every library call reads the clock, which is on the
// file's last page, so that a call on a file that lost that page faults
// there (MappingGuard.h), whatever other pages it touches.
// Every process that uses the backplane maps this file shared, so every
// word that changes after creation is accessed only through
// std::atomic_ref (see Shared()); plain access is only for an image being
// built in private memory or a copy read from the file for checking.
//
// The file is local to one machine, so it holds native-endian words.

#include "BridgeRecord.h"
#include "CallsKeptPerThread.h"
#include "ChangeRecord.h"
#include "Rack.h"
#include "RigRecord.h"
#include "SequencedWord.h"
#include "ServiceKind.h"
#include "ServiceRecord.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace backplane {

// Reads "ZELB" at the start of the file on a little-endian machine.
inline constexpr std::uint32_t kBackplaneMagic = 0x424c455a;
inline constexpr std::uint32_t kBackplaneVersion = 13;

// The call trace: one ring per writing thread, so that a call writes only to
// cache lines its own thread owns, and one overflow ring shared by the
// threads that find every ring taken.
inline constexpr std::size_t kTraceRingCount = 64;
inline constexpr std::size_t kTraceRingCapacity = kCallsKeptPerThread;
inline constexpr std::size_t kOverflowCapacity = 1024;
inline constexpr std::size_t kOverflowFieldCount = 14;

struct BackplaneHeader {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t imageSize;
    std::uint32_t openFault;    // 1 while uart_Open is made to fail
    std::uint32_t resetPending; // 1 from the start of a reset until it is complete
};

// One slot. DI and DO share each 64-bit word (DI in bits 0-31, DO in bits
// 32-63) so that a write, and the inputs that follow it in loopback, change in
// one atomic step, and a read sees both halves as they were at one instant.
// The levels change by numbered changes (see SlotWords.h): each word carries
// the number of the last change it took in. Each slot has cache lines of its
// own so that traffic on one slot does not slow the others: the four words a
// change steps through share the first, so that a writer finds them all in
// the one line it holds, and the config, read by every call and changed
// rarely, has the second, where writers' steps never take it from readers.
// The slot's number, set when the file is made and checked when it is
// opened, lets whoever finishes a change of a wired or faulted slot find the
// rest of the rack (RackOfSlot in SlotRig.h).
struct alignas(64) SlotState {
    SequencedWord levels;    // seq: the last change published
    SequencedWord intent;    // the last change claimed: its number and what it does
    SequencedWord diLatches; // the inputs' edges since the last clear (see latch_word in SlotWords.h)
    SequencedWord doLatches; // the outputs' edges since the last clear
    std::uint32_t config;    // a SlotConfig, encoded
    std::uint32_t number;    // 1 to 7, never changed
};
static_assert(offsetof(SlotState, config) == 64, "the words of a change in one cache line, the config in the next");

// How the writers of trace records tell the time (see TraceClock.h),
// started when the file is created and again only when a program maps it
// in a later boot than the clock's (see RebootedBackplane.h).
struct TraceClock {
    std::uint32_t source; // a TraceClockSource
    std::uint32_t reserved;
    std::uint64_t createdNs;      // CLOCK_MONOTONIC when the clock was started
    std::uint64_t createdTicks;   // the time-stamp counter then
    std::uint64_t nsPerTickFixed; // nanoseconds per tick, 32.32 fixed point
    std::uint64_t boot;           // ThisBoot() then; stored last
};

// One call in a thread's ring: seven words packing the fields of
// trace_record::Field in pairs, low half first, and the record's sequence
// number plus one, stored before them. A ring has one writer, which publishes
// a record by advancing its ring's next only once the record is complete, so
// a record is never read half written; a reader that finds the number
// changed while it read knows the writer came round to the slot again.
struct alignas(64) RingRecord {
    std::uint64_t words[7];
    std::uint64_t seq;
};

// A thread's ring. owner is the claim of the thread that writes it (0 when
// free); records below start were emptied by a reset. The three words share
// a line that only the owner writes on every call.
struct alignas(64) TraceRing {
    std::uint64_t owner;
    std::uint64_t next;
    std::uint64_t start;
    RingRecord records[kTraceRingCapacity];
};

// One call in the overflow ring, which many threads share. Every field
// carries the low 32 bits of the record's sequence number in its upper half
// and its value in the lower half, so a reader can tell a complete record
// from one being written, torn by a killed writer or already overwritten,
// without any writer waiting.
struct alignas(128) OverflowRecord {
    std::uint64_t fields[kOverflowFieldCount];
};

// Sequence number of the next overflow record; records below start were
// emptied by a reset. On a line of their own, as the records are aligned:
// every overflow call bumps next.
struct OverflowRing {
    std::uint64_t next;
    std::uint64_t start;
    OverflowRecord records[kOverflowCapacity];
};

struct CallTraceArea {
    TraceRing rings[kTraceRingCount];
    OverflowRing overflow;
};

struct BackplaneImage {
    BackplaneHeader header;
    alignas(64) SlotState slots[kSlotCount];
    ServiceRecord services[kServiceKindCount]; // by ServiceKind
    BridgeRecord bridge;
    BridgeSlotRecord bridgeSlots[kSlotCount];
    ChangeRecord changes;
    RigRecord rig;
    CallTraceArea trace;
    TraceClock clock;
};

static_assert(std::is_trivially_copyable_v<BackplaneImage>);
static_assert(std::is_standard_layout_v<BackplaneImage>, "a slot finds its rack by offsetof (RackOfSlot)");
static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free,
              "shared words must be lock-free, or a killed process could leave one locked");
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free,
              "shared words must be lock-free, or a killed process could leave one locked");
static_assert(sizeof(BackplaneImage) % alignof(BackplaneImage) == 0);

// Every shared word of a mapped image is reached through this.
template <typename Word>
std::atomic_ref<Word> Shared(Word& word)
{
    return std::atomic_ref<Word>(word);
}

inline constexpr std::uint64_t PackWords(std::uint32_t diWord, std::uint32_t doWord)
{
    return static_cast<std::uint64_t>(doWord) << 32 | diWord;
}

inline constexpr std::uint32_t DiHalf(std::uint64_t packed)
{
    return static_cast<std::uint32_t>(packed);
}

inline constexpr std::uint32_t DoHalf(std::uint64_t packed)
{
    return static_cast<std::uint32_t>(packed >> 32);
}

} // namespace backplane
