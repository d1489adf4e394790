#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// Which trace ring the calling thread writes to. A thread claims a ring of a
// backplane on its first call there, with a compare-and-swap of the ring's
// owner word from free to the thread's claim, and keeps it for its life.
//
// A claim names the thread as the kernel knows it: its thread id and (the
// low 24 bits of) its start time, so that a thread id used again by a later
// thread does not look like the old owner. It also names which copy of this
// code made it, as a program may hold two (its own and libzelsdk's), each
// with its own idea of the thread's ring. A ring whose owner is gone (exited, or its
// process killed) is taken over by the next thread that finds no free ring;
// that is how a ring is freed, so no thread ever has to write to a backplane
// after its last call, when the mapping may be gone. A thread that
// recorded in another backplane meanwhile finds its own claim again.
//
// A thread that found every ring held records in the overflow ring, and
// looks for a ring again every kRingRetryNs while it does, as rings free up
// when their owners end; not on every call, as a look at a held ring's
// owner costs a lookup in /proc.
//
// After a fork the child's thread forgets the parent's ring and claims one
// of its own.

#include "BackplaneImage.h"

#include <cstdint>

namespace backplane {

struct ThreadRing {
    const BackplaneImage* image = nullptr; // where the ring below was claimed
    TraceRing* ring = nullptr;             // nullptr: every ring was taken, use the overflow ring
    std::uint64_t claim = 0;               // this thread's owner word; 0 until known
    std::uint64_t pidAndTid = 0;           // pid in the low half, as a record's word holds them
    std::uint64_t retryAtNs = 0;           // on the overflow ring: the trace time of the next look; 0 until set
};

inline constexpr std::uint64_t kRingRetryNs = 100'000'000;

// The calling thread's, in initial-exec TLS so that every call reaches it
// with one thread-pointer-relative load.
[[gnu::tls_model("initial-exec")]] inline constinit thread_local ThreadRing threadRing;

// Claims a ring of image for the calling thread, filling threadRing; its
// ring stays nullptr when every ring is held by a live thread.
void ClaimRing(BackplaneImage& image);

// Whether the thread an owner word names has ended (its id gone, a zombie,
// or a newer thread under the same id). An owner that cannot be looked up
// counts as alive, so a live ring is never taken.
bool OwnerIsGone(std::uint64_t owner);

// The owner word of the calling thread.
std::uint64_t ClaimOfThisThread();

} // namespace backplane
