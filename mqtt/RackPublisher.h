#pragma once

// What zelmqtt publishes of the rack: each slot's retained state message on
// a change, and with per_channel (or discovery, whose entities read them)
// the retained per-channel topics, and with discovery Home Assistant's
// records. Each round looks at every slot published and sends only what
// changed since the last round, so a burst of changes goes out as the state
// it left; after a (re)connect everything goes out once. A round on a file
// cut short or written over publishes nothing.

#include "BrokerLink.h"
#include "MqttConfig.h"
#include "SlotReport.h"
#include "Topics.h"

#include "Backplane.h"
#include "Rack.h"

#include <array>
#include <atomic>
#include <optional>

namespace mqtt {

class RackPublisher {
public:
    RackPublisher(const MqttConfig& config, BrokerLink& broker);

    // One round.
    void PublishChanges(const backplane::Backplane& backplane);
    // The next round publishes every slot; from any thread.
    void RepublishAll() { republish_.store(true); }

private:
    void PublishSlot(const SlotReport& report, const std::optional<SlotReport>& before);
    void PublishChannels(const SlotReport& report, const std::optional<SlotReport>& before);
    void PublishDiscovery(const SlotReport& report, const std::optional<SlotReport>& before);

    const MqttConfig& config_;
    Topics topics_;
    BrokerLink& broker_;
    std::array<std::optional<SlotReport>, backplane::kSlotCount + 1> published_; // by slot; 0 unused
    std::atomic<bool> republish_{true};
};

} // namespace mqtt
