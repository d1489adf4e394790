#pragma once

// The lines `zelsim trace` prints of the rack's changes, for the tests that
// check what a program's changes left in the trace: each split into the
// process and thread that made it and the rest after them, "event=set_di
// source=zelsim slot=1 di=0x5"; the time is left out, for no test can know
// it.

#include <string>
#include <vector>

struct TracedChange {
    std::string pid;
    std::string tid;
    std::string text;
};

// The change lines of trace output, in its order; the call lines are left
// out.
std::vector<TracedChange> TracedChangesOf(const std::string& traceOutput);

// Those of `zelsim trace` run now on the current backplane.
std::vector<TracedChange> TracedChanges();

// Only their texts.
std::vector<std::string> TracedChangeTexts();

// Whether texts holds every one of wanted, in that order, others between
// them or not: for programs whose timing may add a change of their own (a
// poll late on a loaded machine).
bool HoldsInOrder(const std::vector<std::string>& texts, const std::vector<std::string>& wanted);
