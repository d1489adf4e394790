#pragma once

// Output a tool can trust: what it prints on stdout either all arrives, or
// the tool says it did not and exits kExitOutputFailed, instead of exiting 0
// with part of its output lost (a full disk, a closed stdout, a pipe whose
// reader went away).

#include "Die.h"

namespace tool {

// Output that could not be written exits like any failure: the command did
// not do its work.
inline constexpr int kExitOutputFailed = kExitFailure;

// For the whole run, first thing in main: ignores SIGPIPE, so that a reader
// that went away is an output error like any other, and keeps descriptors 0
// to 2 taken, so that a file or socket opened later never becomes a closed
// stdout (it would be written to).
void PrepareStandardStreams();

// Writes out what has been printed. 0 when all of it reached stdout, else
// why some did not (an errno value): closed, full, or a pipe nobody reads.
int FlushOutput();
// "PROGRAM: cannot write to stdout: REASON", then exit kExitOutputFailed.
[[noreturn]] void DieOutputFailed(int error);
// Flushes stdout and dies when anything printed was lost.
void FinishOutput();

} // namespace tool
