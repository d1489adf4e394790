#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// Short waits for a caller that met another on a slot's words. Many writers
// on one slot otherwise all retry, or all finish the same change, at once,
// passing the slot's cache line between them on every attempt, so that
// together they get less done than one alone. Waiting a little longer each
// time lets the other finish in the meantime. A wait is a spin of at most a
// microsecond or so, never a sleep, so nothing is ever held: a stopped or
// killed writer only makes the others wait out their spins.

#include <algorithm>
#include <cstdint>

namespace backplane {

class ContentionBackoff {
public:
    // longestSpin: the most pause instructions of one wait.
    explicit ContentionBackoff(std::uint32_t longestSpin) : longestSpin_(longestSpin) {}

    // Spins twice as long as the previous time, up to the longest spin.
    void Wait()
    {
        for (std::uint32_t spin = 0; spin < std::min(spins_, longestSpin_); ++spin)
            Relax();
        if (!Spent())
            spins_ *= 2;
    }

    // Whether a wait of the longest spin is behind.
    bool Spent() const { return spins_ > longestSpin_; }

private:
    static void Relax()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    std::uint32_t longestSpin_;
    std::uint32_t spins_ = 1; // past longestSpin_ once a wait of the longest spin is behind
};

} // namespace backplane
