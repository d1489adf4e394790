#pragma once

// What an expect step checks, as the loop of CheckExpect (Expectation.h)
// drives it: a look now and then, and what tells more than the looks do.

#include "CaseContext.h"

#include <chrono>
#include <string>
#include <variant>

namespace scenario {

// One look at what an expectation checks.
struct Look {
    bool holds = false;
    std::string got;        // what was there: "0x0", "exited with code 1"
    std::string unreadable; // why it could not be looked at, or ""
};

// When what a look found came to be, as a record of it tells: how long after
// the expectation began, and by whose doing ("by pid 7's zel_WriteDO").
struct Arrival {
    std::chrono::nanoseconds after{0};
    std::string by;
};

class Condition {
public:
    virtual ~Condition() = default;
    // "slot 1 do & 0x1", "program", "output".
    virtual std::string Subject() const = 0;
    // "0x1", "exited with code 3".
    virtual std::string Expected() const = 0;
    virtual Look LookNow() = 0;
    // For a look that held but came late: when it came to hold, or why
    // nothing tells.
    virtual std::variant<Arrival, std::string> ArrivalOfLastLook()
    {
        return std::string("nothing records when the program's state or output changes");
    }
    // From here on it must hold: what would break it unseen between looks
    // is watched from the last look on.
    virtual void StartHolding() {}
    // A change seen since the last look that came and went between looks,
    // as the end of "but ...", or "".
    virtual std::string ChangeBetweenLooks() { return ""; }
};

} // namespace scenario
