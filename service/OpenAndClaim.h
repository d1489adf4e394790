#pragma once

// How a long-running program takes the backplane it serves: it opens the
// file the path names and claims it for what the program is, so that no
// second program of its kind serves the same rack. Each fails with one
// message, the same in every program, naming the path and, for a claim
// held already, the pid that holds it.

#include "Backplane.h"

#include <string>

namespace service {

// The backplane file at path, opened and checked; dies (exit 1) saying why
// it cannot be used.
backplane::Backplane OpenBackplaneOrDie(const std::string& path);

// The claim of kind on the open backplane; dies (exit 1) when another
// program of the kind holds it ("backplane PATH is already bridged by pid
// N") or the lock cannot be had.
backplane::ServiceClaim ClaimOrDie(const backplane::Backplane& backplane, backplane::ServiceKind kind);

} // namespace service
