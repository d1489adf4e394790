#pragma once

// The link to a slot's GPIO lines through libgpiod: its inputs requested
// for both edges' events, its outputs as outputs, with the slot's bias,
// drive and active-low settings, under the consumer name "zelbridge". It
// reads the levels and the events waiting, and sets all the outputs in one
// request and reads them back. Any failure of the chip (it went away) loses
// the link; names are looked up again at each Connect, so a chip that came
// back under another number is found by its label. Not thread-safe, but
// the event side (EventFd, ReadEvents) touches only the inputs' lines and
// may run beside the output side (ReadOutputs, WriteOutputs) in another
// thread.

#include "GpioChip.h"
#include "ModuleLink.h"

#include <gpiod.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bridge {

// The events a read takes at most: the kernel queues 16 per line, so a
// read that takes them all may have met a full queue.
inline constexpr int kGpioEventsPerRead = 16;

// An input's edge event: the level the kernel reported with it, and when
// the edge came, on CLOCK_MONOTONIC, which the kernel stamps v1 events with.
struct GpioEvent {
    bool level;
    std::int64_t ns;
};

class GpioLink : public ModuleLink {
public:
    explicit GpioLink(GpioSlot gpio) : gpio_(std::move(gpio)) {}
    ~GpioLink() override { Close(); }
    GpioLink(const GpioLink&) = delete;
    GpioLink& operator=(const GpioLink&) = delete;

    // Opens the chip and requests the lines, the outputs at do_initial. A
    // line another program holds is named with that program; a refused
    // request leaves none of the slot's lines held.
    bool Connect(int timeoutMs, std::string& error) override;
    // Releases the lines; the kernel leaves each output as it was.
    void Close() override;
    bool Connected() const override { return chip_.has_value(); }

    LinkReply ReadInputs(const RackFileSlot& slot, std::uint32_t& diWord) override;
    LinkReply ReadOutputs(const RackFileSlot& slot, std::uint32_t& doWord) override;
    // Sets every output to its bit of doWord at once, then reads them back:
    // Failed when they do not read back as written.
    LinkReply WriteOutputs(const RackFileSlot& slot, std::uint32_t channels, std::uint32_t doWord) override;

    // The descriptor that is readable while input channel (0-based) has
    // events waiting.
    int EventFd(int channel);
    // The events waiting on an input that is readable, up to
    // kGpioEventsPerRead.
    LinkReply ReadEvents(int channel, std::vector<GpioEvent>& events);

private:
    bool FindLines(const std::vector<GpioLineRef>& refs, gpiod_line_bulk& bulk, std::string& error) const;
    bool RequestInputs(std::string& error);
    bool RequestOutputs(std::string& error);
    std::string WhyNotRequested(gpiod_line_bulk& bulk, const std::vector<GpioLineRef>& refs) const;
    LinkReply ReadBulk(gpiod_line_bulk& bulk, std::uint32_t& word);

    GpioSlot gpio_;
    std::optional<GpioChip> chip_;
    // Each holds its lines only once they are requested.
    gpiod_line_bulk inputs_{};
    gpiod_line_bulk outputs_{};
};

} // namespace bridge
