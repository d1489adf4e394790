// The writer's side of a bridged slot's mailbox. Every step is one
// compare-and-swap on the mailbox, and a writer that is gone is passed over
// after a short while, so a writer killed at any point holds up the others
// for at most that while: at worst its write is still carried out. A writer
// that was only slow to collect its verdict finds it kept under its ticket
// by the writer that passed it over.

#include "BridgeLink.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace backplane {

namespace {

constexpr std::int64_t kSchedulingMarginNs = 100000000;

// Long enough for a writer that was woken to take its turn or collect its
// verdict; a mailbox left waiting on a writer for longer is passed on.
constexpr std::int64_t kIdleTurnNs = 20000000;

std::chrono::nanoseconds Remaining(std::int64_t deadlineNs)
{
    return std::chrono::nanoseconds(deadlineNs - MonotonicNs());
}

// Tells whether the mailbox has waited on one writer for long: the one next
// in line, or the one whose verdict is in. That writer is gone or has given
// up.
class IdleTurn {
public:
    bool Seen(std::uint64_t mailboxSeq)
    {
        std::int64_t now = MonotonicNs();
        if (mailboxSeq != seq_) {
            seq_ = mailboxSeq;
            since_ = now;
        }
        return now - since_ >= kIdleTurnNs;
    }

private:
    std::uint64_t seq_ = ~std::uint64_t{0};
    std::int64_t since_ = 0;
};

bool WaitsOnAWriter(MailboxState state)
{
    return state == MailboxState::Empty || state == MailboxState::Done;
}

bool Replace(BridgeSlotRecord& link, SequencedWord seen, SequencedWord desired)
{
    if (!CompareAndSwap(link.mailbox, seen, desired))
        return false;
    AnnounceMailboxChange(link);
    return true;
}

// Keeps the verdict of a Done mailbox for its writer, unless the verdict of
// a later write is kept already: a writer that lost its place in this word
// learns nothing from it, and so reports failure, never another's verdict.
void KeepVerdict(BridgeSlotRecord& link, SequencedWord done)
{
    std::uint64_t kept = KeptVerdict(TicketOf(done.seq), static_cast<WriteVerdict>(done.value));
    std::uint64_t seen = Shared(link.passedVerdict).load();
    while (TicketOf(seen) < TicketOf(kept) && !Shared(link.passedVerdict).compare_exchange_weak(seen, kept)) {
    }
}

// Replaces a mailbox that waited on a writer for long; a verdict it held is
// kept first, so its writer still learns it when it resumes.
bool PassOver(BridgeSlotRecord& link, SequencedWord seen, SequencedWord desired)
{
    if (MailboxStateOf(seen.seq) == MailboxState::Done)
        KeepVerdict(link, seen);
    return Replace(link, seen, desired);
}

// The verdict kept for the write with the ticket when its mailbox was passed
// over, or nullopt when none is kept for it (any more).
std::optional<WriteVerdict> PassedVerdict(BridgeSlotRecord& link, std::uint64_t ticket)
{
    std::uint64_t kept = Shared(link.passedVerdict).load();
    if (TicketOf(kept) != ticket)
        return std::nullopt;
    return VerdictOf(kept);
}

// Takes a place in line and puts the write into the mailbox when its turn
// comes, so that writers are served in the order they came; its ticket, or
// nullopt when the deadline passed first. The turn of a writer that does
// not take it, or does not collect its verdict, passes on after a while; a
// writer whose turn passed takes a new place.
std::optional<std::uint64_t> TakeTurn(BridgeSlotRecord& link, std::uint64_t value, std::int64_t deadlineNs)
{
    std::uint64_t place = Shared(link.lastPlace).fetch_add(1) + 1;
    IdleTurn idle;
    for (;;) {
        std::uint32_t changes = Shared(link.mailboxChanges).load();
        SequencedWord seen = LoadTogether(link.mailbox);
        std::uint64_t ticket = TicketOf(seen.seq);
        MailboxState state = MailboxStateOf(seen.seq);
        if (ticket >= place) {
            place = Shared(link.lastPlace).fetch_add(1) + 1;
            continue;
        }
        bool idleLong = WaitsOnAWriter(state) && idle.Seen(seen.seq);
        if (ticket + 1 == place && (state == MailboxState::Empty || idleLong)) {
            if (PassOver(link, seen, SequencedWord{value, MailboxSeq(place, MailboxState::Requested)}))
                return place;
            continue;
        }
        if (Remaining(deadlineNs).count() <= 0)
            return std::nullopt;
        if (idleLong) {
            PassOver(link, seen, SequencedWord{0, MailboxSeq(ticket + 1, MailboxState::Empty)});
            continue;
        }
        // Earlier writes go first; every change of the mailbox ends this
        // wait, and a writer that is gone ends it by time.
        std::chrono::nanoseconds limit = Remaining(deadlineNs);
        if (WaitsOnAWriter(state))
            limit = std::min(limit, std::chrono::nanoseconds(kIdleTurnNs));
        WaitForMailboxChange(link, changes, limit);
    }
}

// The verdict on the write with the ticket, which frees the mailbox for the
// next writer; nullopt when the deadline passed first, or when this writer
// was so late to collect the verdict that the one kept for it when its
// mailbox was passed over has made way for a later write's.
std::optional<WriteVerdict> CollectVerdict(BridgeSlotRecord& link, std::uint64_t ticket, std::int64_t deadlineNs)
{
    for (;;) {
        std::uint32_t changes = Shared(link.mailboxChanges).load();
        SequencedWord seen = LoadTogether(link.mailbox);
        if (TicketOf(seen.seq) != ticket)
            return PassedVerdict(link, ticket);
        if (MailboxStateOf(seen.seq) == MailboxState::Done) {
            if (!Replace(link, seen, SequencedWord{0, MailboxSeq(ticket, MailboxState::Empty)}))
                continue;
            return static_cast<WriteVerdict>(seen.value);
        }
        if (Remaining(deadlineNs).count() <= 0)
            return std::nullopt;
        WaitForMailboxChange(link, changes, Remaining(deadlineNs));
    }
}

} // namespace

std::int64_t WriteWaitLimitNs(std::uint32_t timeoutMs)
{
    return 2 * std::int64_t{timeoutMs} * 1000000 + kSchedulingMarginNs;
}

bool HandOverWrite(BackplaneImage& image, int slot, std::uint32_t mask, std::uint32_t doWord)
{
    BridgeSlotRecord& link = image.bridgeSlots[slot - 1];
    std::int64_t deadlineNs = MonotonicNs() + WriteWaitLimitNs(Shared(link.timeoutMs).load());
    std::uint64_t value = MailboxValue(mask, doWord);
    std::optional<std::uint64_t> ticket = TakeTurn(link, value, deadlineNs);
    if (!ticket)
        return false;
    Shared(image.bridge.bell).fetch_add(1);
    FutexWakeAll(image.bridge.bell);
    std::optional<WriteVerdict> verdict = CollectVerdict(link, *ticket, deadlineNs);
    if (!verdict) {
        // Withdrawn unless the bridge has taken it already: a write it has
        // sent is the bridge's to finish.
        Replace(link, SequencedWord{value, MailboxSeq(*ticket, MailboxState::Requested)},
                SequencedWord{0, MailboxSeq(*ticket, MailboxState::Empty)});
        return false;
    }
    return *verdict == WriteVerdict::Confirmed;
}

} // namespace backplane
