#pragma once

// The thread that carries out the commands that come in, one after another
// in the order they came, and publishes each one's result on its slot's
// result topic, and to the response topic the request names, with the
// request's correlation data. A write to a bridged slot waits for its
// device, so commands wait here, not on the broker's thread. The queue is
// bounded: a flood of commands is answered with an error once it is full,
// rather than taking memory without end. Once the backplane file is left
// (BackplaneWatch.h), no command is answered ok: what it did reached no
// other program.

#include "Backplane.h"
#include "BrokerLink.h"
#include "MqttConfig.h"
#include "Topics.h"

#include "BackplaneWatch.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace mqtt {

inline constexpr std::size_t kMostCommandsWaiting = 1000;

class CommandWorker {
public:
    CommandWorker(const MqttConfig& config, const backplane::Backplane& backplane, const service::BackplaneWatch& watch,
                  BrokerLink& broker);
    // Ends the thread once the command under way is done; the rest are
    // dropped, unanswered.
    ~CommandWorker();
    CommandWorker(const CommandWorker&) = delete;
    CommandWorker& operator=(const CommandWorker&) = delete;

    // From the broker's thread.
    void Take(IncomingMessage message);

private:
    void Run();
    // The result of the command, or a refusal once the file was left.
    std::string Carry(const TopicMeaning& meaning, const std::string& payload);
    void Answer(const IncomingMessage& message, int slot, const std::string& result);

    const MqttConfig& config_;
    Topics topics_;
    const backplane::Backplane& backplane_;
    const service::BackplaneWatch& watch_;
    BrokerLink& broker_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<IncomingMessage> waiting_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace mqtt
