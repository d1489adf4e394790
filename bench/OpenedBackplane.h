#pragma once

// The backplane this process is given (a TemporaryBackplane's), opened
// through the face, for a benchmark that drives or reads it itself; exits
// when it cannot be opened, as no figure would mean anything.

#include "Backplane.h"
#include "BackplanePath.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

inline backplane::Backplane OpenedBackplane()
{
    backplane::FileError error;
    std::optional<backplane::Backplane> backplane = backplane::Backplane::Open(backplane::BackplanePath(), error);
    if (!backplane) {
        std::fprintf(stderr, "cannot open the backplane\n");
        std::exit(1);
    }
    return std::move(*backplane);
}
