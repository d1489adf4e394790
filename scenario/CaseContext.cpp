/*
 * Builds the outcomes and the texts that steps share: a failed or an interrupted StepOutcome, and
 * the words for a refusal, a lock not had and a duration. The texts are fragments for a caller's
 * sentence, so they have no full stop of their own.
 */
#include "CaseContext.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace scenario {

StepOutcome Failed(int slot, std::string failure)
{
    StepOutcome outcome;
    outcome.passed = false;
    outcome.failure = std::move(failure);
    outcome.slot = slot;
    return outcome;
}

StepOutcome Interrupted()
{
    // passed is false here too, so a caller that tests passed alone stops as well; interrupted
    // tells the two apart.
    StepOutcome outcome;
    outcome.passed = false;
    outcome.interrupted = true;
    outcome.failure = "interrupted";
    return outcome;
}

std::string RefusalText(backplane::Refusal refusal)
{
    switch (refusal) {
    case backplane::Refusal::NoSuchSlot:
        return "no such slot";
    case backplane::Refusal::EmptySlot:
        return "the slot is empty";
    case backplane::Refusal::TotalOutOfRange:
        return "channels outside the module";
    case backplane::Refusal::BadLatchType:
        return "a latch type other than 0 or 1";
    case backplane::Refusal::WordTooWide:
        return "a word wider than the channels";
    case backplane::Refusal::Faulted:
        return "the call is faulted on the slot";
    case backplane::Refusal::BridgeDown:
        return "its bridge or the device's link is down";
    case backplane::Refusal::NotConfirmed:
        return "the device did not confirm the write";
    case backplane::Refusal::CorruptWords:
        return "its words are corrupt ('zelsim reset' restores the rack)";
    case backplane::Refusal::FileLost:
        return "the backplane file was cut short";
    }
    // Reached by a value no case names; without a default label a compiler can warn of an
    // enumerator left out.
    return "refused";
}

std::string AdminLockProblem()
{
    // Nothing that may change errno can run between the failed lock and this call.
    if (errno == EWOULDBLOCK)
        return "the backplane is busy: another zelsim kept it locked";
    return std::string("the backplane cannot be locked: ") + std::strerror(errno);
}

std::string MillisecondsText(Clock::duration duration)
{
    char text[32];
    // Rounded to one decimal: 3140 microseconds give "3.1 ms".
    std::snprintf(text, sizeof text, "%.1f ms", std::chrono::duration<double, std::milli>(duration).count());
    return text;
}

} // namespace scenario
