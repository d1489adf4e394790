#include "CommandWorker.h"

#include "Command.h"

#include <nlohmann/json.hpp>

namespace mqtt {

CommandWorker::CommandWorker(const MqttConfig& config, const backplane::Backplane& backplane, BrokerLink& broker)
    : config_(config), topics_{config.prefix}, backplane_(backplane), broker_(broker), thread_([this] { Run(); })
{
}

CommandWorker::~CommandWorker()
{
    {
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
        Answer(message, meaning.slot, RunCommand(backplane_, meaning, message.payload, config_));
    }
}

void CommandWorker::Answer(const IncomingMessage& message, int slot, const std::string& result)
{
    broker_.PublishReply(topics_.Result(slot), result, message.correlation);
    if (!message.responseTopic.empty())
        broker_.PublishReply(message.responseTopic, result, message.correlation);
}

} // namespace mqtt
