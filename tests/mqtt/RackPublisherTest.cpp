// zelmqtt's publisher driven one round at a time, on a handle of the test's
// own, to the test's mosquitto broker: what a round sends once the file
// under it was cut short, which zelmqtt's main thread sees only at its next
// look.

#include "RackPublisher.h"
#include "BrokerLink.h"
#include "MqttFixture.h"

#include "FileChanges.h"
#include "Within.h"

#include <atomic>
#include <memory>

namespace {

class RackPublisherTest : public MqttTest {
protected:
    void SetUp() override
    {
        StartBroker();
        config.port = port;
        config.prefix = kPrefix;
        config.clientId = "rack-publisher-test";
        link =
            std::make_unique<mqtt::BrokerLink>(config, mqtt::BrokerHandlers{[this] { connected.store(true); }, {}, {}});
        std::string problem;
        ASSERT_TRUE(link->Start(problem)) << problem;
        ASSERT_TRUE(Within(kPatience, [&] { return connected.load(); })) << "no connection to the broker";
    }

    mqtt::MqttConfig config = mqtt::DefaultMqttConfig();
    std::atomic<bool> connected{false};
    std::unique_ptr<mqtt::BrokerLink> link;
};

TEST_F(RackPublisherTest, ARoundOnAFileCutShortPublishesNoEmptySlots)
{
    backplane::FileError error;
    std::optional<backplane::Backplane> handle = backplane::Backplane::Open(rack.Path(), error);
    ASSERT_TRUE(handle);
    auto subscriber = Subscribe({"slot/1/state", "/test/marker"});
    mqtt::RackPublisher publisher(config, *link);
    publisher.PublishChanges(*handle);
    ASSERT_TRUE(subscriber->WaitFor(Topic("slot/1/state"), R"("di_channels":16)"));
    std::size_t cut = subscriber->Count();
    Empty(rack.Path());
    publisher.RepublishAll();
    publisher.PublishChanges(*handle);
    // Whatever the round sent reaches the subscriber before this.
    ASSERT_TRUE(link->Publish("test/marker", "after the round", false));
    ASSERT_TRUE(subscriber->WaitFor([](const Message& m) { return m.topic == "test/marker"; }, kPatience, cut));
    for (std::size_t at = cut; at < subscriber->Count(); ++at) {
        const Message& message = subscriber->Collect(std::chrono::milliseconds(0))[at];
        EXPECT_NE(message.topic, Topic("slot/1/state")) << message.payload;
    }
}

} // namespace
