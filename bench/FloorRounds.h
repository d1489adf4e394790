#pragma once

// A figure measured round by round against its floor, for a figure that the
// machine's state sways (CoreShare.h): each round times a batch of the
// floor's steps and a batch of the measured step, one after the other, so
// that the load of the moment weighs on both. The counters are the median
// of the rounds' ratios (median_ratio), that of the rounds that had the
// processor core to themselves (own_core_ratio, given when at least
// kMinOwnCoreRounds did; own_core_rounds counts them), and the medians of
// the floor's time (all that the ratio is taken against) and the measured
// step's.

#include "CoreShare.h"
#include "Median.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

// The time of one step, in ns, from a batch of them.
template <typename Step>
double BatchNs(int steps, Step step)
{
    auto start = std::chrono::steady_clock::now();
    for (int done = 0; done < steps; ++done)
        step();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / steps;
}

class FloorRounds {
public:
    static constexpr std::size_t kMinOwnCoreRounds = 30;

    // Before a round's batches: a look at the core.
    void Start() { addsBefore_ = core_share::AddsInFlight(); }
    // After them, with what they took a step; a second look at the core.
    void Finish(double floorNs, double measuredNs)
    {
        double ratio = measuredNs / floorNs;
        ratios_.push_back(ratio);
        if (core_share::HadCoreToItself(addsBefore_, core_share::AddsInFlight()))
            ownCoreRatios_.push_back(ratio);
        floors_.push_back(floorNs);
        measured_.push_back(measuredNs);
    }

    // The counters, the measured step's time under its own name.
    void Report(benchmark::State& state, const std::string& measuredName) const
    {
        state.counters["median_ratio"] = Median(ratios_);
        state.counters["own_core_rounds"] = static_cast<double>(ownCoreRatios_.size());
        if (ownCoreRatios_.size() >= kMinOwnCoreRounds)
            state.counters["own_core_ratio"] = Median(ownCoreRatios_);
        state.counters["floor_ns"] = Median(floors_);
        state.counters[measuredName] = Median(measured_);
    }

private:
    double addsBefore_ = 0;
    std::vector<double> ratios_;
    std::vector<double> ownCoreRatios_;
    std::vector<double> floors_;
    std::vector<double> measured_;
};
