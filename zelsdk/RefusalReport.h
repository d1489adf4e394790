#pragma once

// Internal to libzelsdk: not installed, not part of the ABI.
//
// A refused backplane makes uart_Open return NULL, and a program on the
// library (the panel) can say no more than that its call failed. So the
// library says why, once: the first refusal of a path in a process is one
// line on stderr, "libzelsdk: backplane PATH REASON", the words zelsim
// uses for the same file. Later refusals of that path stay silent, so that
// a program that retries does not fill its stderr.

#include "FileError.h"

#include <string>

namespace zelsdk {

// Under the mappings lock, which keeps the paths already reported.
void ReportFirstRefusal(const std::string& path, const backplane::FileError& error);

} // namespace zelsdk
