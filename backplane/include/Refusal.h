#pragma once

// Why the module side refused a call, so that each program can say it in
// its own terms (the C calls return 0, the Modbus server picks an exception
// code) without checking the slot again.

#include <cstdint>
#include <utility>

namespace backplane {

enum class Refusal : std::uint8_t {
    NoSuchSlot,      // outside 1 to 7
    EmptySlot,       // no module in it
    TotalOutOfRange, // a channel total or channel outside the module's
    BadLatchType,    // neither 0 (low) nor 1 (high)
    WordTooWide,     // bits at or above the DO total, or outside the channels written
    Faulted,         // the call is made to fail on the slot
    BridgeDown,      // a bridged slot whose bridge, link or last poll is stale or down
    NotConfirmed,    // a bridged slot's device refused the write or gave no verdict in time
    CorruptWords,    // words that no change can have left
    FileLost,        // the file was cut short or let go under the call
};

// Nothing to give back but that it was done.
struct Done {};

// The answer of a module-side call: its value, or why it refused.
template <typename Value>
class ModuleResult {
public:
    ModuleResult(Value value) : value_(std::move(value)), done_(true) {}
    ModuleResult(Refusal refusal) : refusal_(refusal) {}

    explicit operator bool() const { return done_; }
    const Value& operator*() const { return value_; }
    const Value* operator->() const { return &value_; }
    // Only for a refused call.
    Refusal Why() const { return refusal_; }

private:
    Value value_{};
    Refusal refusal_ = Refusal::NoSuchSlot;
    bool done_ = false;
};

} // namespace backplane
