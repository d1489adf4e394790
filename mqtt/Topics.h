#pragma once

// The topics of one rack under its prefix, and what a message that comes in
// under the prefix asks for. zelmqtt publishes PREFIX/status and, for each
// slot N, PREFIX/slot/N/state, PREFIX/slot/N/di/C and .../do/C, and
// PREFIX/slot/N/result; it takes commands on PREFIX/slot/N/do/set,
// PREFIX/slot/N/do/C/set and PREFIX/slot/N/latches/clear. Anything else
// under the prefix is a command it does not know, answered with an error.

#include <string>
#include <string_view>

namespace mqtt {

struct Topics {
    std::string prefix;

    std::string Status() const { return prefix + "/status"; }
    std::string State(int slot) const { return SlotTopic(slot) + "/state"; }
    // side is "di" or "do".
    std::string Channel(int slot, std::string_view side, int channel) const
    {
        return SlotTopic(slot) + "/" + std::string(side) + "/" + std::to_string(channel);
    }
    std::string ChannelCommand(int slot, int channel) const { return Channel(slot, "do", channel) + "/set"; }
    // The result of a command for slot N; slot 0 for one that names no slot.
    std::string Result(int slot) const { return slot == 0 ? prefix + "/result" : SlotTopic(slot) + "/result"; }
    // The filter of every command.
    std::string Everything() const { return prefix + "/#"; }

private:
    std::string SlotTopic(int slot) const { return prefix + "/slot/" + std::to_string(slot); }
};

enum class TopicKind {
    WriteWord,    // PREFIX/slot/N/do/set
    WriteChannel, // PREFIX/slot/N/do/C/set
    ClearLatches, // PREFIX/slot/N/latches/clear
    Published,    // one zelmqtt publishes itself: nothing to do
    Unknown,
};

struct TopicMeaning {
    TopicKind kind = TopicKind::Unknown;
    int slot = 0;    // 1 to 7, or 0 when the topic names none
    int channel = 0; // for WriteChannel, 1 to 32
};

// What a message on topic asks for; the topic is under topics.prefix.
TopicMeaning MeaningOf(const Topics& topics, std::string_view topic);

} // namespace mqtt
