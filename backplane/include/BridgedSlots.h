#pragma once

// The bridge's side of bridged slots: putting modules in and taking them
// out, showing that the bridge runs, bringing in what a poll of the device
// read, and taking the writes handed over and giving the device's verdict.
// Every change of the levels goes through the backplane's numbered changes
// so the latches hold as for a simulated module. Every change of a slot is
// recorded in the trace as zelbridge's (ChangeEvent.h). Also what zelsim
// shows of a bridged slot.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace backplane {

struct BackplaneImage;
struct BridgeSlotRecord;

struct BridgedModule {
    int diChannels = 0;
    int doChannels = 0;
    std::uint32_t pollMs = 0;
    std::uint32_t timeoutMs = 0;
    std::string endpoint; // what zelsim shows: "tcp 192.168.10.20:502 unit 1"
};

// A write taken from a slot's mailbox.
struct HandedWrite {
    std::uint64_t ticket = 0;
    std::uint32_t channels = 0;
    std::uint32_t doWord = 0;
};

// A bridged slot as zelsim shows it.
struct BridgedSlotView {
    std::string endpoint;
    // Whether the calls may use the slot now, by the very rule they apply:
    // the bridge beats, the device's link is up and the last good poll is
    // within the limit.
    bool serves = false;
    bool linkUp = false;
    // Since the bridge last showed it runs; nullopt when no bridge did.
    std::optional<std::chrono::milliseconds> sinceBeat;
    // Since the last poll the device answered; nullopt before the first.
    std::optional<std::chrono::milliseconds> sinceGoodPoll;
    // How old the calls let the last good poll be, and the bridge's beat.
    std::chrono::milliseconds pollLimit{0};
    std::chrono::milliseconds beatLimit{0};
    std::string lastError;
};

class BridgedSlots {
public:
    explicit BridgedSlots(BackplaneImage& image) : image_(image) {}

    // Under the admin lock, into an empty slot: the link starts down, and
    // calls fail until the first poll is in.
    void Insert(int slot, const BridgedModule& module);
    // Under the admin lock, for a bridged slot. A writer still waiting gets
    // a failed verdict.
    void Remove(int slot);

    // Shows that the bridge runs; at least every 250 ms.
    void Beat();

    // What the device's levels are now, as a poll read them or a GPIO edge
    // changed them: the levels become the device's, latching their edges,
    // and the link is up; a link that comes up so drops its last error.
    // New levels and a link come up are recorded in the trace, at seenAtNs:
    // the CLOCK_MONOTONIC time the kernel saw them at (a GPIO edge's), or 0
    // for now. False for corrupt slot words.
    bool ApplyDeviceLevels(int slot, std::uint32_t diWord, std::uint32_t doWord, std::uint64_t seenAtNs = 0);
    // The device did not answer a poll or a write: the calls fail until the
    // next good poll.
    void LinkDown(int slot, std::string_view error);
    // A write the device refused; the link stays as it is.
    void NoteError(int slot, std::string_view error);

    // The writes handed over ring this; wait for it to change. The bridge
    // rings it itself to wake its threads when it stops.
    std::uint32_t Bell();
    void WaitForBell(std::uint32_t seen, std::chrono::nanoseconds limit);
    void RingBell();
    std::optional<HandedWrite> TakeWrite(int slot);
    // The device's verdict on a write taken: a confirmed one sets the
    // outputs first, and counts as a good poll. Then the mailbox is free
    // for the next writer.
    void Finish(int slot, const HandedWrite& write, bool confirmed);

    // The outputs as the slot has them, for channels a write leaves.
    std::uint32_t Outputs(int slot) const;

    BridgedSlotView View(int slot);

private:
    BridgeSlotRecord& LinkOf(int slot) const;
    void FailWaitingWrite(BridgeSlotRecord& link);

    BackplaneImage& image_;
};

} // namespace backplane
