/*
 * Moves commands from the broker's thread to a worker thread and sends back their results. Take
 * queues a message, Run removes the oldest, Carry executes it between two looks at the file, and
 * Answer publishes the outcome. The queue and the stop flag are the state the two threads share,
 * both under mutex_; commands run and replies go out with the mutex released, so a slow device
 * does not hold up Take.
 */
#include "CommandWorker.h"

#include "Command.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace mqtt {

namespace {

std::string FileLeftResult(const std::string& path, const std::string& left)
{
    return nlohmann::ordered_json{
        {"ok", false}, {"error", "backplane " + path + " " + left + "; nothing reached the file its path names"}}
        .dump();
}

} // namespace

// The thread starts in the initialiser list and uses the other members at once, so thread_ has to
// stay the last one declared. The objects passed by reference must outlive the worker.
CommandWorker::CommandWorker(const MqttConfig& config, const backplane::Backplane& backplane,
                             const service::BackplaneWatch& watch, BrokerLink& broker)
    : config_(config), topics_{config.prefix}, backplane_(backplane), watch_(watch), broker_(broker),
      thread_([this] { Run(); })
{
}

CommandWorker::~CommandWorker()
{
    {
        // Set under the mutex so that the change cannot fall between the worker's test of the flag
        // and its going to sleep, which would lose the wake-up and leave join waiting.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    arrived_.notify_all();
    thread_.join();
}

void CommandWorker::Take(IncomingMessage message)
{
    TopicMeaning meaning = MeaningOf(topics_, message.topic);
    if (meaning.kind == TopicKind::Published)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (waiting_.size() < kMostCommandsWaiting) {
            waiting_.push_back(std::move(message));
            arrived_.notify_one();
            return;
        }
    }
    // Reached when the queue was full, so message has not been moved from and still holds its
    // topics and correlation data.
    Answer(message, meaning.slot,
           nlohmann::ordered_json{{"ok", false}, {"error", "too many commands waiting; nothing was done"}}.dump());
}

void CommandWorker::Run()
{
    for (;;) {
        IncomingMessage message;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            arrived_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (stopping_)
                return;
            message = std::move(waiting_.front());
            waiting_.pop_front();
        }
        TopicMeaning meaning = MeaningOf(topics_, message.topic);
        Answer(message, meaning.slot, Carry(meaning, message.payload));
    }
}

// The file is looked at before, so that nothing is done in a file left, and
// again after, so that an ok is true of the file the path names when it is
// sent: the main thread looks only every so often.
std::string CommandWorker::Carry(const TopicMeaning& meaning, const std::string& payload)
{
    if (std::optional<std::string> left = watch_.FileLeft())
        return FileLeftResult(backplane_.Path(), *left);
    std::string result = RunCommand(backplane_, meaning, payload, config_);
    if (std::optional<std::string> left = watch_.FileLeft())
        return FileLeftResult(backplane_.Path(), *left);
    return result;
}

void CommandWorker::Answer(const IncomingMessage& message, int slot, const std::string& result)
{
    broker_.PublishReply(topics_.Result(slot), result, message.correlation);
    if (!message.responseTopic.empty())
        broker_.PublishReply(message.responseTopic, result, message.correlation);
}

} // namespace mqtt
