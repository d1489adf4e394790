/*
 * Turns trace records into their 32-bit fields and back, and holds the slower paths that the
 * header's inline recording falls back on. A change is encoded here, then goes into the calling
 * thread's own ring as seven packed words or, when the thread has no ring, into the shared
 * overflow ring as fourteen tagged fields. A call comes here only when its thread's ring is
 * missing, belongs to another image or has changed owner. Decode is the way back for both kinds of
 * record and tells them apart by the low byte of one field.
 */
#include "CallTrace.h"

namespace backplane {

using namespace trace_record;

// The switch has no default, so a compiler that checks enum switches can point out a call left out
// here. A value outside the enum gives "?".
const char* TracedCallName(TracedCall call)
{
    switch (call) {
    case TracedCall::Open:
        return "uart_Open";
    case TracedCall::Close:
        return "uart_Close";
    case TracedCall::ReadDio:
        return "zel_ReadDIO";
    case TracedCall::ReadDioLatch:
        return "zel_ReadDIOLatch";
    case TracedCall::ClearDioLatch:
        return "zel_ClearDIOLatch";
    case TracedCall::WriteDo:
        return "zel_WriteDO";
    }
    return "?";
}

namespace trace_record {

namespace {

// The low byte and the bits of the call-and-result field of a change.
constexpr std::uint32_t kSourceShift = 8;
constexpr std::uint32_t kSlotShift = 12;
constexpr std::uint32_t kPortShift = 16;
// The four fields that hold a change's peer's address, in order.
constexpr std::array<Field, 4> kAddressFields{kDoWord, kDiRead, kDoRead, kUnused};

// The address byte at 4 * index lands in the low bits whatever the machine's byte order: bytes 1,
// 2, 3, 4 become 0x04030201. DecodeChange takes them apart in the same order.
std::uint32_t AddressWord(const PeerAddress& peer, std::size_t index)
{
    std::uint32_t word = 0;
    for (std::size_t byte = 0; byte < 4; ++byte)
        word |= std::uint32_t{peer.address[4 * index + byte]} << (8 * byte);
    return word;
}

std::optional<DecodedRecord> DecodeChange(const Fields& fields)
{
    // A head of 0x1f903142 splits into kind 0x42 - 0x40 = 2, source 1, slot 3 and port 0x1f90,
    // which is 8080.
    std::uint32_t head = fields[kCallAndResult];
    std::uint32_t kind = (head & 0xff) - kChangeBase;
    std::uint32_t source = head >> kSourceShift & 0xf;
    std::uint32_t slot = head >> kSlotShift & 0xf;
    // The casts to the enums below rely on this check. Slot 0 passes it, as does kSlotCount
    // itself.
    if (kind < 1 || kind > kLastChangeKind || source > kLastChangeSource || slot > kSlotCount)
        return std::nullopt;
    DecodedRecord record;
    record.isChange = true;
    ChangeEvent& change = record.change;
    change.time = std::uint64_t{fields[kTimeHigh]} << 32 | fields[kTimeLow];
    change.pid = fields[kPid];
    change.tid = fields[kTid];
    change.kind = static_cast<ChangeKind>(kind);
    change.source = static_cast<ChangeSource>(source);
    change.slot = static_cast<int>(slot);
    change.argument = fields[kHandle];
    // The slot number travels in the head, which leaves kSlot and kLatch free for the DI and DO
    // levels before the change.
    change.levels.before = PackWords(fields[kSlot], fields[kLatch]);
    change.levels.after = PackWords(fields[kDiTotal], fields[kDoTotal]);
    change.peer.port = static_cast<std::uint16_t>(head >> kPortShift);
    for (std::size_t index = 0; index < kAddressFields.size(); ++index)
        for (std::size_t byte = 0; byte < 4; ++byte)
            change.peer.address[4 * index + byte] =
                static_cast<std::uint8_t>(fields[kAddressFields[index]] >> (8 * byte));
    return record;
}

} // namespace

Fields EncodeChange(const ChangeEvent& change)
{
    Fields fields{};
    fields[kTimeLow] = static_cast<std::uint32_t>(change.time);
    fields[kTimeHigh] = static_cast<std::uint32_t>(change.time >> 32);
    fields[kPid] = change.pid;
    fields[kTid] = change.tid;
    fields[kHandle] = change.argument;
    // The parts are not masked, so each must fit its bits: a source or slot above 15 would spill
    // into its neighbour.
    fields[kCallAndResult] = (kChangeBase + static_cast<std::uint32_t>(change.kind)) |
                             static_cast<std::uint32_t>(change.source) << kSourceShift |
                             static_cast<std::uint32_t>(change.slot) << kSlotShift |
                             std::uint32_t{change.peer.port} << kPortShift;
    fields[kSlot] = PackedDi(change.levels.before);
    fields[kLatch] = PackedDo(change.levels.before);
    fields[kDiTotal] = PackedDi(change.levels.after);
    fields[kDoTotal] = PackedDo(change.levels.after);
    for (std::size_t index = 0; index < kAddressFields.size(); ++index)
        fields[kAddressFields[index]] = AddressWord(change.peer, index);
    return fields;
}

std::optional<DecodedRecord> Decode(const Fields& fields)
{
    std::uint32_t call = fields[kCallAndResult] & 0xff;
    if (call > kChangeBase)
        return DecodeChange(fields);
    bool levelsKnown = (fields[kCallAndResult] & kLevelsBit) != 0;
    // Only a write may carry levels, and without them the last word must be zero; a record that
    // breaks either rule is refused.
    std::uint32_t allowedBits = kResultBit | (call == static_cast<std::uint32_t>(TracedCall::WriteDo) ? kLevelsBit : 0);
    if (call < static_cast<std::uint32_t>(TracedCall::Open) || call > static_cast<std::uint32_t>(TracedCall::WriteDo) ||
        (fields[kCallAndResult] & ~(allowedBits | 0xff)) != 0 || (!levelsKnown && fields[kUnused] != 0))
        return std::nullopt;
    DecodedRecord record;
    CallEvent& event = record.call;
    event.time = std::uint64_t{fields[kTimeHigh]} << 32 | fields[kTimeLow];
    event.pid = fields[kPid];
    event.tid = fields[kTid];
    event.call = static_cast<TracedCall>(call);
    event.result = (fields[kCallAndResult] & kResultBit) != 0;
    event.handle = fields[kHandle];
    event.slot = static_cast<std::int32_t>(fields[kSlot]);
    event.diTotal = static_cast<std::int32_t>(fields[kDiTotal]);
    event.doTotal = static_cast<std::int32_t>(fields[kDoTotal]);
    event.latch = static_cast<std::int32_t>(fields[kLatch]);
    event.doWord = fields[kDoWord];
    event.diRead = fields[kDiRead];
    event.doRead = fields[kDoRead];
    if (levelsKnown) {
        event.levelsKnown = true;
        event.levels = {PackWords(event.latch, event.diTotal), PackWords(event.doRead, fields[kUnused])};
        // In a record with levels these fields held halves of the level words, so they are cleared
        // once unpacked, lest a reader take them for a latch type, a total or read words.
        event.latch = event.diTotal = 0;
        event.diRead = event.doRead = 0;
    }
    return record;
}

} // namespace trace_record

TraceRing* CallTrace::RingAfterClaim()
{
    // A thread that already belongs to this image but has a null ring does not claim again here;
    // RecordInOverflow spaces out those attempts, so that a full trace does not cost a claim on
    // every call.
    ThreadRing& mine = threadRing;
    if (mine.image != &image_ ||
        (mine.ring != nullptr && Shared(mine.ring->owner).load(std::memory_order_relaxed) != mine.claim))
        ClaimRing(image_);
    return mine.ring;
}

void CallTrace::RecordInOverflow(CallEvent event)
{
    ThreadRing& mine = threadRing;
    std::uint64_t nowNs = StampNanoseconds(image_.clock, event.time);
    // Zero means no retry is planned: the call that finds it so only plans one, kRingRetryNs after
    // its own stamp. A call at or past that time tries a claim and, if it gets a ring, records
    // there instead; if not, the next try is put off by the same interval.
    if (mine.retryAtNs == 0) {
        mine.retryAtNs = nowNs + kRingRetryNs;
    } else if (nowNs >= mine.retryAtNs) {
        ClaimRing(image_);
        if (mine.ring != nullptr)
            return RecordInRing(*mine.ring, mine.pidAndTid, event);
        mine.retryAtNs = nowNs + kRingRetryNs;
    }
    event.pid = static_cast<std::uint32_t>(threadRing.pidAndTid);
    event.tid = static_cast<std::uint32_t>(threadRing.pidAndTid >> 32);
    RecordFieldsInOverflow(Encode(event));
}

void CallTrace::RecordFieldsInOverflow(Fields fields)
{
    OverflowRing& overflow = image_.trace.overflow;
    std::uint64_t seq = Shared(overflow.next).fetch_add(1, std::memory_order_relaxed);
    // With seq 5, each of the record's words holds the tag 6 in its upper half and its field in
    // the lower half.
    std::uint64_t tag = std::uint64_t{Tag(seq)} << 32;
    std::uint64_t* words = overflow.records[seq & (kOverflowCapacity - 1)].fields;
    // Relaxed is enough: each field is checked by its own tag, not by the
    // order in which the fields become visible.
    for (std::size_t field = 0; field < kFieldCount; ++field)
        Shared(words[field]).store(tag | fields[field], std::memory_order_relaxed);
}

void CallTrace::RecordChange(const ChangeEvent& change)
{
    // Comes before the ids are read, so that they are the ones threadRing holds after any claim.
    TraceRing* ring = RingAfterClaim();
    ChangeEvent recorded = change;
    recorded.pid = static_cast<std::uint32_t>(threadRing.pidAndTid);
    recorded.tid = static_cast<std::uint32_t>(threadRing.pidAndTid >> 32);
    Fields fields = EncodeChange(recorded);
    if (ring == nullptr)
        return RecordFieldsInOverflow(fields);
    std::array<std::uint64_t, kRingWordCount> words{};
    // Must match PackRingWords, as both kinds of record share the rings: word 2, for instance, has
    // field 4 in its low half and field 5 in its high half.
    for (std::size_t word = 0; word < kRingWordCount; ++word)
        words[word] = std::uint64_t{fields[2 * word + 1]} << 32 | fields[2 * word];
    StoreInRing(*ring, words);
}

void CallTrace::Clear()
{
    // Nothing is erased: start moves up to next and the numbering carries on. A record published
    // between the load and the store has a number at or past the new start, so it is kept. The
    // rings are cleared one after another, not at a single instant.
    for (TraceRing& ring : image_.trace.rings)
        Shared(ring.start).store(Shared(ring.next).load());
    OverflowRing& overflow = image_.trace.overflow;
    Shared(overflow.start).store(Shared(overflow.next).load());
}

} // namespace backplane
