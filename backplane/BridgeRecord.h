#pragma once

// Internal to the backplane's programs: not installed, not part of the ABI.
//
// The parts of the backplane image through which a running zelbridge keeps
// bridged slots: its liveness, each bridged slot's link to its device, and
// the mailbox through which a write of the outputs is handed to the bridge
// and confirmed by the device. The image holds one BridgeRecord and a
// BridgeSlotRecord per slot; the bridge's pid is in its ServiceRecord, as
// every serving program's is. Only the bridge holding the bridge lock
// writes the liveness and link words (ServiceClaim.h, BridgedSlots.h);
// writers of the outputs use the mailbox (BridgeLink.h).

#include "SequencedWord.h"
#include "SharedText.h"

#include <cstdint>

namespace backplane {

// States of a slot's mailbox, in the low bits of its seq; the rest of the
// seq is the ticket of the write it holds or last held. Tickets are places
// in line: the write with ticket t+1 goes after the one with t.
enum class MailboxState : std::uint64_t {
    Empty = 0,     // free for the next write
    Requested = 1, // a write waits for the bridge; its writer may still withdraw it
    InFlight = 2,  // the bridge has sent it to the device
    Done = 3,      // the verdict is in the value, for its writer to collect
};
inline constexpr int kMailboxStateBits = 2;
inline constexpr std::uint64_t kMailboxStateMask = (1u << kMailboxStateBits) - 1;

// A Done mailbox's value.
enum class WriteVerdict : std::uint64_t {
    Confirmed = 1,
    Failed = 2,
};

// A verdict kept under the ticket of its write, laid out as a mailbox's seq
// is: the ticket above, the verdict in the low bits.
inline constexpr std::uint64_t KeptVerdict(std::uint64_t ticket, WriteVerdict verdict)
{
    return ticket << kMailboxStateBits | static_cast<std::uint64_t>(verdict);
}

inline constexpr WriteVerdict VerdictOf(std::uint64_t keptVerdict)
{
    return static_cast<WriteVerdict>(keptVerdict & kMailboxStateMask);
}

inline constexpr std::uint64_t MailboxSeq(std::uint64_t ticket, MailboxState state)
{
    return ticket << kMailboxStateBits | static_cast<std::uint64_t>(state);
}

inline constexpr std::uint64_t TicketOf(std::uint64_t mailboxSeq)
{
    return mailboxSeq >> kMailboxStateBits;
}

inline constexpr MailboxState MailboxStateOf(std::uint64_t mailboxSeq)
{
    return static_cast<MailboxState>(mailboxSeq & kMailboxStateMask);
}

// A Requested or InFlight mailbox's value: the channels written and their
// levels.
inline constexpr std::uint64_t MailboxValue(std::uint32_t mask, std::uint32_t doWord)
{
    return static_cast<std::uint64_t>(mask) << 32 | doWord;
}

struct alignas(64) BridgeSlotRecord {
    // seq: ticket and MailboxState; value: MailboxValue or WriteVerdict.
    SequencedWord mailbox;
    // The last place in line taken by a writer.
    std::uint64_t lastPlace;
    // KeptVerdict of the latest write whose Done mailbox a later writer took
    // over before the write's own writer collected it, so that this writer,
    // resuming, still learns what the device said.
    std::uint64_t passedVerdict;
    // Bumped after every change of the mailbox; a futex that writers wait on.
    std::uint32_t mailboxChanges;
    std::uint32_t linkUp; // 1 while the device answers
    std::uint32_t pollMs;
    std::uint32_t timeoutMs;
    // The trace clock's stamp (TraceClock.h) of the last poll the device
    // answered or write it confirmed.
    std::uint64_t lastGoodPollStamp;
    // The trace clock's stamp until which the calls may use the slot: the
    // earlier of the bridge's heartbeat and the last good poll going stale
    // (BridgeLink.h). The calls check it against the stamp they take for
    // their record, so that the check costs no clock read of its own.
    std::uint64_t servedUntilStamp;
    // Twice the longer of the two limits on the trace clock: a served-until
    // stamp further ahead of now was made in an earlier boot.
    std::uint64_t servedWindowStamp;
    SharedText endpoint;           // "tcp HOST:PORT unit N" or "rtu DEVICE unit N"
    SharedText lastError;          // the last failure since the link last came up
    std::uint64_t staleLimitStamp; // kStalePolls polls on the trace clock
    // Writers waiting on mailboxChanges, so that a change wakes the futex
    // only when someone waits. A writer killed while it waits leaves it
    // counted, which costs later changes a wake-up call, nothing more.
    std::uint32_t mailboxWaiters;
};

struct alignas(64) BridgeRecord {
    // Bumped by every write handed over; a futex that the bridge waits on.
    std::uint32_t bell;
    // The trace clock's stamp when the bridge last showed it runs, and
    // kBridgeHeartbeatLimitNs on that clock.
    std::uint64_t heartbeatStamp;
    std::uint64_t heartbeatLimitStamp;
};

} // namespace backplane
