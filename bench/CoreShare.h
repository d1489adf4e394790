#pragma once

// Whether this thread had its processor core to itself: additions that do
// not depend on each other against a chain of ones that do. A core of its
// own retires some 3.6 of them in the time of one dependent addition; a
// core whose other hardware thread is busy (a neighbour of the virtual
// machine on the host) retires about half that, and every call with work
// to overlap slows, while the clock read that makes most of the floor does
// not. Each side is timed in short batches, the chain's best (it only ever
// slows when interrupted) against the middle of the independent ones.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>

namespace core_share {

constexpr int kLoops = 2000;
constexpr int kBatches = 9;

inline double NsPerAdd(std::chrono::steady_clock::time_point start, int adds)
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / adds;
}

inline double DependentAddNs()
{
    std::uint64_t a = 1;
    std::uint64_t b = 2;
    auto start = std::chrono::steady_clock::now();
    for (int loop = 0; loop < kLoops; ++loop)
        asm volatile("add %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\t"
                     "add %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\tadd %1, %0"
                     : "+r"(a)
                     : "r"(b));
    return NsPerAdd(start, 8 * kLoops);
}

inline double IndependentAddNs()
{
    std::array<std::uint64_t, 8> r{1, 2, 3, 4, 5, 6, 7, 8};
    auto start = std::chrono::steady_clock::now();
    for (int loop = 0; loop < kLoops; ++loop)
        asm volatile("add $1, %0\n\tadd $1, %1\n\tadd $1, %2\n\tadd $1, %3\n\t"
                     "add $1, %4\n\tadd $1, %5\n\tadd $1, %6\n\tadd $1, %7\n\t"
                     "add $1, %0\n\tadd $1, %1\n\tadd $1, %2\n\tadd $1, %3\n\t"
                     "add $1, %4\n\tadd $1, %5\n\tadd $1, %6\n\tadd $1, %7"
                     : "+r"(r[0]), "+r"(r[1]), "+r"(r[2]), "+r"(r[3]), "+r"(r[4]), "+r"(r[5]), "+r"(r[6]), "+r"(r[7]));
    return NsPerAdd(start, 16 * kLoops);
}

// Independent additions retired in the time of one dependent addition.
inline double AddsInFlight()
{
    std::array<double, kBatches> dependent{};
    std::array<double, kBatches> independent{};
    for (int batch = 0; batch < kBatches; ++batch) {
        dependent[batch] = DependentAddNs();
        independent[batch] = IndependentAddNs();
    }
    std::nth_element(independent.begin(), independent.begin() + kBatches / 2, independent.end());
    return *std::min_element(dependent.begin(), dependent.end()) / independent[kBatches / 2];
}

// Below this the core was shared. On the development machine a core of its
// own gave 3.6 to 3.7; a shared one mostly 2 to 2.8, and 3.2 beside a light
// neighbour, where the calls still ran as slowly as beside a busy one.
constexpr double kOwnCoreAdds = 3.45;

// Whether a stretch of work had the core to itself, from a look just before
// it and one just after.
inline bool HadCoreToItself(double addsBefore, double addsAfter)
{
    return std::min(addsBefore, addsAfter) >= kOwnCoreAdds;
}

} // namespace core_share
