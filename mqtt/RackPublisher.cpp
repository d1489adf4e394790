#include "RackPublisher.h"

#include "Discovery.h"

#include <string>

namespace mqtt {

namespace {

// Channel 1 is bit 0: the word 0x5 gives 1, 0 and 1 for channels 1 to 3.
int Bit(std::uint32_t word, int channel)
{
    return static_cast<int>(word >> (channel - 1) & 1);
}

} // namespace

RackPublisher::RackPublisher(const MqttConfig& config, BrokerLink& broker)
    : config_(config), topics_{config.prefix}, broker_(broker)
{
}

void RackPublisher::PublishChanges(const backplane::Backplane& backplane)
{
    // The round after the broker has caught up sends the latest.
    if (broker_.Backlogged())
        return;
    std::array<std::optional<SlotReport>, backplane::kSlotCount + 1> reports;
    for (int slot : config_.slots)
        reports[static_cast<std::size_t>(slot)] = ReportSlot(backplane, slot);
    // Looked at after the reading: a file cut short or written over reads as
    // zeros, which would be published as a rack of empty slots.
    if (backplane.CheckHeaderAgain().problem != backplane::FileProblem::None)
        return;
    if (republish_.exchange(false))
        published_ = {};
    for (int slot : config_.slots) {
        const SlotReport& report = *reports[static_cast<std::size_t>(slot)];
        std::optional<SlotReport>& before = published_[static_cast<std::size_t>(slot)];
        if (before && *before == report)
            continue;
        // A slot not sent is sent again next round, or whole after the
        // next connect.
        if (!broker_.Publish(topics_.State(slot), StateMessage(report, UtcTimeNow()), true))
            continue;
        PublishSlot(report, before);
        before = report;
    }
}

void RackPublisher::PublishSlot(const SlotReport& report, const std::optional<SlotReport>& before)
{
    if (config_.perChannel || config_.discovery)
        PublishChannels(report, before);
    if (config_.discovery)
        PublishDiscovery(report, before);
}

// Channels whose level changed, and every channel after a connect; the
// topics of channels the slot no longer has are emptied, which takes their
// retained message away.
void RackPublisher::PublishChannels(const SlotReport& report, const std::optional<SlotReport>& before)
{
    struct Side {
        const char* name;
        int channels;
        std::uint32_t word;
        int channelsBefore;
        std::uint32_t wordBefore;
    };
    // With no earlier report the old counts are 0, so the loop that empties topics has nothing to
    // do.
    Side sides[] = {
        {"di", report.diChannels, report.di, before ? before->diChannels : 0, before ? before->di : 0},
        {"do", report.doChannels, report.doWord, before ? before->doChannels : 0, before ? before->doWord : 0},
    };
    for (const Side& side : sides) {
        for (int channel = 1; channel <= side.channels; ++channel) {
            // A channel past the old count has no earlier level and is sent whatever its bit. When
            // the word goes from 0x5 to 0x4, only channel 1 is sent, as "0".
            if (before && channel <= side.channelsBefore && Bit(side.word, channel) == Bit(side.wordBefore, channel))
                continue;
            broker_.Publish(topics_.Channel(report.slot, side.name, channel), Bit(side.word, channel) ? "1" : "0",
                            true);
        }
        // Going from 8 channels to 4 empties the topics of 5 to 8.
        for (int channel = side.channels + 1; channel <= side.channelsBefore; ++channel)
            broker_.Publish(topics_.Channel(report.slot, side.name, channel), "", true);
    }
}

void RackPublisher::PublishDiscovery(const SlotReport& report, const std::optional<SlotReport>& before)
{
    // The records depend on the configuration and the two counts, not on levels, so equal counts
    // mean that they would come out the same.
    if (before && before->diChannels == report.diChannels && before->doChannels == report.doChannels)
        return;
    for (const DiscoveryRecord& record : DiscoveryRecords(config_, report.slot, report.diChannels, report.doChannels))
        broker_.Publish(record.topic, record.payload, true);
    if (!before)
        return;
    for (int channel = report.diChannels + 1; channel <= before->diChannels; ++channel)
        broker_.Publish(DiscoveryTopic(config_, report.slot, "di", channel), "", true);
    for (int channel = report.doChannels + 1; channel <= before->doChannels; ++channel)
        broker_.Publish(DiscoveryTopic(config_, report.slot, "do", channel), "", true);
}

} // namespace mqtt
