/*
 * Holds a slot's input and output lines as two libgpiod bulks and moves their levels to and from
 * words in which bit n is the nth line the rack file lists. Connect must succeed before any read
 * or write, and it fills each bulk only after the kernel has granted its request. A chip call that
 * fails while reading or setting comes back as Lost, and the link stays open until Close or the
 * next Connect drops it.
 */
#include "GpioLink.h"

#include "MonotonicClock.h"

#include <cerrno>
#include <cstring>

namespace bridge {

namespace {

constexpr const char* kConsumer = "zelbridge";

int BiasFlags(GpioBias bias)
{
    // AsIs sets no flag, which leaves the line's bias alone. The return after the switch serves
    // only a value outside the enum.
    switch (bias) {
    case GpioBias::AsIs:
        return 0;
    case GpioBias::Disable:
        return GPIOD_LINE_REQUEST_FLAG_BIAS_DISABLE;
    case GpioBias::PullUp:
        return GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP;
    case GpioBias::PullDown:
        return GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_DOWN;
    }
    return 0;
}

int DriveFlags(GpioDrive drive)
{
    switch (drive) {
    case GpioDrive::PushPull:
        return 0;
    case GpioDrive::OpenDrain:
        return GPIOD_LINE_REQUEST_FLAG_OPEN_DRAIN;
    case GpioDrive::OpenSource:
        return GPIOD_LINE_REQUEST_FLAG_OPEN_SOURCE;
    }
    return 0;
}

// libgpiod 1.6 walks a bulk by pointer up to its line number count - 1,
// which for an empty bulk lies far past its end: only a bulk that holds
// lines, all of them requested, is handed to it.
void ReleaseRequested(gpiod_line_bulk& bulk)
{
    if (::gpiod_line_bulk_num_lines(&bulk) > 0)
        ::gpiod_line_release_bulk(&bulk);
    ::gpiod_line_bulk_init(&bulk);
}

LinkReply Lost(const std::string& what)
{
    return LinkReply{LinkReply::Kind::Lost, what + ": " + std::strerror(errno)};
}

} // namespace

bool GpioLink::Connect(int, std::string& error)
{
    // Lines still held from an earlier connection would make the new request fail as busy, so they
    // go first.
    Close();
    chip_ = GpioChip::Open(gpio_.chip);
    if (!chip_) {
        error = "chip " + gpio_.chip + ": " + std::strerror(errno);
        return false;
    }
    // Inputs come first; when the outputs are then refused, the Close below gives the inputs back.
    if (RequestInputs(error) && RequestOutputs(error))
        return true;
    Close();
    return false;
}

void GpioLink::Close()
{
    if (!chip_)
        return;
    // The lines belong to the chip, so they are released before it is closed.
    ReleaseRequested(inputs_);
    ReleaseRequested(outputs_);
    chip_.reset();
}

bool GpioLink::FindLines(const std::vector<GpioLineRef>& refs, gpiod_line_bulk& bulk, std::string& error) const
{
    ::gpiod_line_bulk_init(&bulk);
    for (const GpioLineRef& ref : refs) {
        gpiod_line* line = chip_->Line(ref, error);
        if (line == nullptr)
            return false;
        ::gpiod_line_bulk_add(&bulk, line);
    }
    return true;
}

bool GpioLink::RequestInputs(std::string& error)
{
    if (gpio_.diLines.empty())
        return true;
    // The lines are gathered in a local bulk, so that after a failure inputs_ is still empty and
    // Close does not release lines that were never granted.
    gpiod_line_bulk lines{};
    if (!FindLines(gpio_.diLines, lines, error))
        return false;
    int flags = BiasFlags(gpio_.diBias) | (gpio_.diActiveLow ? GPIOD_LINE_REQUEST_FLAG_ACTIVE_LOW : 0);
    if (::gpiod_line_request_bulk_both_edges_events_flags(&lines, kConsumer, flags) != 0) {
        error = WhyNotRequested(lines, gpio_.diLines);
        return false;
    }
    inputs_ = lines;
    return true;
}

bool GpioLink::RequestOutputs(std::string& error)
{
    if (gpio_.doLines.empty())
        return true;
    gpiod_line_bulk lines{};
    if (!FindLines(gpio_.doLines, lines, error))
        return false;
    int flags = DriveFlags(gpio_.doDrive) | (gpio_.doActiveLow ? GPIOD_LINE_REQUEST_FLAG_ACTIVE_LOW : 0);
    // Bit n of doInitial goes to the nth output: 0x5 with three outputs gives 1, 0, 1. The levels
    // are part of the request, so the outputs do not pass through another state first.
    int initial[GPIOD_LINE_BULK_MAX_LINES] = {};
    for (std::size_t at = 0; at < gpio_.doLines.size(); ++at)
        initial[at] = (gpio_.doInitial >> at) & 1;
    if (::gpiod_line_request_bulk_output_flags(&lines, kConsumer, flags, initial) != 0) {
        error = WhyNotRequested(lines, gpio_.doLines);
        return false;
    }
    outputs_ = lines;
    return true;
}

// A request refused because a line is held names the program holding it,
// before anything else: the slot's record keeps only the start of its
// error, and the slot's endpoint names the chip already.
std::string GpioLink::WhyNotRequested(gpiod_line_bulk& bulk, const std::vector<GpioLineRef>& refs) const
{
    // Saved at once, as the calls below may change errno.
    int requestError = errno;
    std::string why = "the lines of chip " + chip_->Text() + " cannot be requested: " + std::strerror(requestError);
    if (requestError != EBUSY)
        return why;
    for (unsigned at = 0; at < ::gpiod_line_bulk_num_lines(&bulk); ++at) {
        gpiod_line* line = ::gpiod_line_bulk_get_line(&bulk, at);
        // The line's state is fetched afresh, since the holder may have changed since the lookup.
        // When no line shows as used any more, the general message is returned instead.
        if (::gpiod_line_update(line) != 0 || !::gpiod_line_is_used(line))
            continue;
        const char* consumer = ::gpiod_line_consumer(line);
        return "line " + refs[at].Text() + " is held by " +
               (consumer != nullptr ? consumer : "another program (it gave no name)");
    }
    return why;
}

LinkReply GpioLink::ReadBulk(gpiod_line_bulk& bulk, std::uint32_t& word)
{
    word = 0;
    unsigned count = ::gpiod_line_bulk_num_lines(&bulk);
    // A slot without lines in this direction reads as word 0 and counts as answered.
    if (count == 0)
        return LinkReply{};
    int values[GPIOD_LINE_BULK_MAX_LINES] = {};
    if (::gpiod_line_get_value_bulk(&bulk, values) != 0)
        return Lost("chip " + chip_->Text() + ": the levels cannot be read");
    // Levels 0, 1, 1 give 0x6.
    for (unsigned at = 0; at < count; ++at)
        word |= static_cast<std::uint32_t>(values[at] != 0) << at;
    return LinkReply{};
}

LinkReply GpioLink::ReadInputs(const RackFileSlot&, std::uint32_t& diWord)
{
    return ReadBulk(inputs_, diWord);
}

LinkReply GpioLink::ReadOutputs(const RackFileSlot&, std::uint32_t& doWord)
{
    return ReadBulk(outputs_, doWord);
}

// The channels argument is ignored because the whole bulk is set at once, so doWord must carry the
// wanted level of every output, including those not being changed.
LinkReply GpioLink::WriteOutputs(const RackFileSlot& slot, std::uint32_t, std::uint32_t doWord)
{
    int values[GPIOD_LINE_BULK_MAX_LINES] = {};
    for (std::size_t at = 0; at < gpio_.doLines.size(); ++at)
        values[at] = (doWord >> at) & 1;
    if (::gpiod_line_set_value_bulk(&outputs_, values) != 0)
        return Lost("chip " + chip_->Text() + ": the outputs cannot be set");
    std::uint32_t readBack = 0;
    LinkReply reply = ReadOutputs(slot, readBack);
    // A mismatch is Failed, not Lost, as the chip still answers. readBack has bits only for
    // existing outputs, so a stray higher bit in doWord also counts as a mismatch: 0x5 with two
    // outputs reads back at most 0x1.
    if (!reply.Ok() || readBack == doWord)
        return reply;
    char text[96];
    std::snprintf(text, sizeof text, "the outputs read back 0x%x after 0x%x was written", readBack, doWord);
    return LinkReply{LinkReply::Kind::Failed, text};
}

int GpioLink::EventFd(int channel)
{
    // The channel is not checked here and must be one of the requested inputs. The descriptor ends
    // with the line's release, so it has to be asked for again after each Connect.
    return ::gpiod_line_event_get_fd(::gpiod_line_bulk_get_line(&inputs_, static_cast<unsigned>(channel)));
}

LinkReply GpioLink::ReadEvents(int channel, std::vector<GpioEvent>& events)
{
    gpiod_line_event read[kGpioEventsPerRead];
    // With no event waiting this read blocks, so the descriptor should have polled readable first.
    int count = ::gpiod_line_event_read_fd_multiple(EventFd(channel), read, kGpioEventsPerRead);
    if (count < 0)
        return Lost("chip " + chip_->Text() + ": the events cannot be read");
    for (int at = 0; at < count; ++at)
        events.push_back(GpioEvent{read[at].event_type == GPIOD_LINE_EVENT_RISING_EDGE, backplane::NsOf(read[at].ts)});
    return LinkReply{};
}

} // namespace bridge
