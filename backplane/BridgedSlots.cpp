#include "BridgedSlots.h"

#include "BackplaneImage.h"
#include "BridgeLink.h"
#include "ChangeAnnouncement.h"
#include "ChangeRecording.h"
#include "Futex.h"
#include "SlotOperations.h"
#include "SlotWords.h"
#include "TraceClock.h"

#include <algorithm>
#include <cassert>

namespace backplane {

namespace {

// Stores until when the slot's calls are served (BridgeServes): the earlier
// of the bridge's heartbeat and the slot's last good poll going stale. The
// bridge's threads call it after storing the stamp they renew, and load both
// stamps after that, all sequentially consistent: so of two threads renewing
// at once, one sees both new stamps, and the other may store a stamp one beat
// or one poll too early, which the next renewal puts right. It is never
// later than the two stamps allow.
void RenewServedUntil(BackplaneImage& image, BridgeSlotRecord& link)
{
    std::uint64_t beatUntil =
        Shared(image.bridge.heartbeatStamp).load() + Shared(image.bridge.heartbeatLimitStamp).load();
    std::uint64_t pollUntil = Shared(link.lastGoodPollStamp).load() + Shared(link.staleLimitStamp).load();
    Shared(link.servedUntilStamp).store(std::min(beatUntil, pollUntil));
}

constexpr ChangeOrigin kBridge{ChangeSource::Bridge, {}};

void RecordBridgeChange(BackplaneImage& image, const ChangeFacts& facts, std::uint64_t seenAtNs = 0)
{
    if (seenAtNs == 0)
        RecordChangeNow(image, kBridge, facts);
    else
        RecordChangeAt(image, kBridge, facts, seenAtNs);
}

} // namespace

void BridgedSlots::Insert(int slot, const BridgedModule& module)
{
    BridgeSlotRecord& link = LinkOf(slot);
    Shared(link.linkUp).store(0);
    Shared(link.pollMs).store(module.pollMs);
    Shared(link.timeoutMs).store(module.timeoutMs);
    Shared(link.lastGoodPollStamp).store(0);
    Shared(link.servedUntilStamp).store(0);
    std::uint64_t staleNs = std::uint64_t{kStalePolls} * module.pollMs * 1000000;
    std::uint64_t staleLimit = StampsOfNanoseconds(image_.clock, staleNs);
    Shared(link.staleLimitStamp).store(staleLimit);
    std::uint64_t beatLimit = StampsOfNanoseconds(image_.clock, kBridgeHeartbeatLimitNs);
    Shared(link.servedWindowStamp).store(2 * std::max(staleLimit, beatLimit));
    StoreText(link.endpoint, module.endpoint);
    StoreText(link.lastError, "");
    FailWaitingWrite(link);
    SlotOperations(image_).InsertBridgedModule(slot, module.diChannels, module.doChannels);
    RecordBridgeChange(
        image_, {ChangeKind::Insert, slot, {}, ModuleArgument{module.diChannels, module.doChannels, true}.Encode()});
}

void BridgedSlots::Remove(int slot)
{
    SlotOperations operations(image_);
    assert(operations.Config(slot).bridged);
    LevelChange levels{operations.StandingLevels(slot).before, 0};
    operations.RemoveModule(slot);
    BridgeSlotRecord& link = LinkOf(slot);
    Shared(link.linkUp).store(0);
    FailWaitingWrite(link);
    RecordBridgeChange(image_, {ChangeKind::Remove, slot, levels});
}

void BridgedSlots::Beat()
{
    Shared(image_.bridge.heartbeatLimitStamp).store(StampsOfNanoseconds(image_.clock, kBridgeHeartbeatLimitNs));
    Shared(image_.bridge.heartbeatStamp).store(TraceStamp(image_.clock));
    for (BridgeSlotRecord& link : image_.bridgeSlots)
        RenewServedUntil(image_, link);
}

bool BridgedSlots::ApplyDeviceLevels(int slot, std::uint32_t diWord, std::uint32_t doWord, std::uint64_t seenAtNs)
{
    SlotState& state = image_.slots[slot - 1];
    SlotConfig config = LoadConfig(state);
    std::uint64_t target = PackWords(diWord & ChannelMask(config.diChannels), doWord & ChannelMask(config.doChannels));
    std::uint64_t changesBefore = LoadSeq(state.levels);
    LevelChange levels;
    if (!ChangeLevels(
            state, config, [&](std::uint64_t) { return target; }, &levels))
        return false;
    BridgeSlotRecord& link = LinkOf(slot);
    Shared(link.lastGoodPollStamp).store(TraceStamp(image_.clock));
    RenewServedUntil(image_, link);
    bool wasUp = Shared(link.linkUp).exchange(1, std::memory_order_acq_rel) != 0;
    // What kept the link down is over once the device answers: shown beside
    // a link that is up, it would read as a fault of now.
    if (!wasUp)
        StoreText(link.lastError, "");
    // Most polls find what the last one did: those wake nobody, and are not
    // recorded.
    bool moved = LoadSeq(state.levels) != changesBefore;
    if (!wasUp)
        RecordBridgeChange(image_, {ChangeKind::LinkUp, slot, {levels.before, levels.before}}, seenAtNs);
    if (moved)
        RecordBridgeChange(image_, {ChangeKind::DeviceLevels, slot, levels}, seenAtNs);
    if (moved || !wasUp)
        AnnounceChange(image_);
    return true;
}

void BridgedSlots::LinkDown(int slot, std::string_view error)
{
    BridgeSlotRecord& link = LinkOf(slot);
    bool wasUp = Shared(link.linkUp).exchange(0) != 0;
    StoreText(link.lastError, error);
    if (wasUp) {
        RecordBridgeChange(image_, {ChangeKind::LinkDown, slot, SlotOperations(image_).StandingLevels(slot)});
        AnnounceChange(image_);
    }
}

void BridgedSlots::NoteError(int slot, std::string_view error)
{
    StoreText(LinkOf(slot).lastError, error);
}

std::uint32_t BridgedSlots::Bell()
{
    return Shared(image_.bridge.bell).load();
}

void BridgedSlots::WaitForBell(std::uint32_t seen, std::chrono::nanoseconds limit)
{
    FutexWait(image_.bridge.bell, seen, limit);
}

void BridgedSlots::RingBell()
{
    Shared(image_.bridge.bell).fetch_add(1);
    FutexWakeAll(image_.bridge.bell);
}

std::uint32_t BridgedSlots::Outputs(int slot) const
{
    return SlotOperations(image_).Snapshot(slot).levels.doWord;
}

std::optional<HandedWrite> BridgedSlots::TakeWrite(int slot)
{
    BridgeSlotRecord& link = LinkOf(slot);
    for (;;) {
        SequencedWord seen = LoadTogether(link.mailbox);
        if (MailboxStateOf(seen.seq) != MailboxState::Requested)
            return std::nullopt;
        std::uint64_t ticket = TicketOf(seen.seq);
        if (CompareAndSwap(link.mailbox, seen, SequencedWord{seen.value, MailboxSeq(ticket, MailboxState::InFlight)}))
            return HandedWrite{ticket, static_cast<std::uint32_t>(seen.value >> 32),
                               static_cast<std::uint32_t>(seen.value)};
        // The writer withdrew it in the meantime.
    }
}

void BridgedSlots::Finish(int slot, const HandedWrite& write, bool confirmed)
{
    BridgeSlotRecord& link = LinkOf(slot);
    if (confirmed) {
        SlotState& state = image_.slots[slot - 1];
        LevelChange levels;
        confirmed = ChangeLevels(
            state, LoadConfig(state),
            [&](std::uint64_t levels) {
                return PackWords(DiHalf(levels), MergeChannels(DoHalf(levels), write.channels, write.doWord));
            },
            &levels);
        if (confirmed)
            RecordBridgeChange(image_, {ChangeKind::DeviceWrite, slot, levels, write.channels});
    }
    // The device's answer proves the link as a poll would: a write slower
    // than the slot's freshness limit leaves the slot usable after it.
    if (confirmed) {
        Shared(link.lastGoodPollStamp).store(TraceStamp(image_.clock));
        RenewServedUntil(image_, link);
        AnnounceChange(image_);
    }
    WriteVerdict verdict = confirmed ? WriteVerdict::Confirmed : WriteVerdict::Failed;
    if (CompareAndSwap(
            link.mailbox,
            SequencedWord{MailboxValue(write.channels, write.doWord), MailboxSeq(write.ticket, MailboxState::InFlight)},
            SequencedWord{static_cast<std::uint64_t>(verdict), MailboxSeq(write.ticket, MailboxState::Done)}))
        AnnounceMailboxChange(link);
}

BridgedSlotView BridgedSlots::View(int slot)
{
    BridgeSlotRecord& link = LinkOf(slot);
    // How long ago a stamp of the trace clock was, 0 for one that looks
    // ahead (made in an earlier boot); nullopt for none yet.
    auto since = [this, nowNs = TraceNanoseconds(image_.clock)](
                     std::uint64_t stamp) -> std::optional<std::chrono::milliseconds> {
        if (stamp == 0)
            return std::nullopt;
        std::uint64_t thenNs = StampNanoseconds(image_.clock, stamp);
        std::uint64_t sinceNs = nowNs > thenNs ? nowNs - thenNs : 0;
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::nanoseconds(static_cast<std::int64_t>(sinceNs)));
    };
    BridgedSlotView view;
    view.endpoint = LoadText(link.endpoint);
    view.serves = BridgeServes(image_, slot, TraceStamp(image_.clock));
    view.linkUp = Shared(link.linkUp).load() != 0;
    view.sinceBeat = since(Shared(image_.bridge.heartbeatStamp).load());
    view.sinceGoodPoll = since(Shared(link.lastGoodPollStamp).load());
    view.pollLimit = std::chrono::milliseconds(std::int64_t{kStalePolls} * Shared(link.pollMs).load());
    view.beatLimit =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(kBridgeHeartbeatLimitNs));
    view.lastError = LoadText(link.lastError);
    return view;
}

BridgeSlotRecord& BridgedSlots::LinkOf(int slot) const
{
    assert(slot >= 1 && slot <= kSlotCount);
    return image_.bridgeSlots[slot - 1];
}

// A write left in the mailbox by a bridge that died, or waiting while its
// module goes: it fails, and its writer collects that at once.
void BridgedSlots::FailWaitingWrite(BridgeSlotRecord& link)
{
    for (;;) {
        SequencedWord seen = LoadTogether(link.mailbox);
        MailboxState state = MailboxStateOf(seen.seq);
        if (state == MailboxState::Empty || state == MailboxState::Done)
            return;
        SequencedWord failed{static_cast<std::uint64_t>(WriteVerdict::Failed),
                             MailboxSeq(TicketOf(seen.seq), MailboxState::Done)};
        if (CompareAndSwap(link.mailbox, seen, failed)) {
            AnnounceMailboxChange(link);
            return;
        }
    }
}

} // namespace backplane
