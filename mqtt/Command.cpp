/*
 * Turns one parsed topic and its payload into a write or a latch clear on the backplane, and the
 * outcome into a JSON reply. RunCommand applies the checks common to all commands, then hands over
 * by topic kind; the write helpers check the payload before they call the module side. Refusals
 * from either stage come back as text in the reply, so the caller has one string to send whatever
 * happened. Nothing is kept between calls.
 */
#include "Command.h"

#include "MqttOrigin.h"
#include "SlotReport.h"

#include "ChannelWord.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace mqtt {

namespace {

// What the module side's refusal means to the sender.
std::string RefusalText(backplane::Refusal refusal, int slot)
{
    std::string where = "slot " + std::to_string(slot);
    switch (refusal) {
    case backplane::Refusal::NoSuchSlot:
        return "there is no " + where;
    case backplane::Refusal::EmptySlot:
        return where + " is empty";
    case backplane::Refusal::TotalOutOfRange:
        return "the channels are beyond the module's outputs";
    case backplane::Refusal::BadLatchType:
        return "bad latch type";
    case backplane::Refusal::WordTooWide:
        return "the word has bits beyond the module's outputs or outside the mask";
    case backplane::Refusal::Faulted:
        return "the call is made to fail on " + where;
    case backplane::Refusal::BridgeDown:
        return "the bridge or the device of " + where + " is not there";
    case backplane::Refusal::NotConfirmed:
        return "the device of " + where + " did not confirm the write";
    case backplane::Refusal::CorruptWords:
        return where + " has corrupt words";
    case backplane::Refusal::FileLost:
        return "the backplane was cut short";
    }
    return "refused";
}

std::string Succeeded()
{
    // The ordered form keeps "ok" ahead of "error" as written here, where the plain json type
    // would sort its keys.
    return nlohmann::ordered_json{{"ok", true}}.dump();
}

std::string Failed(const std::string& error)
{
    return nlohmann::ordered_json{{"ok", false}, {"error", error}}.dump();
}

std::string ResultOf(const backplane::ModuleResult<backplane::Done>& result, int slot)
{
    return result ? Succeeded() : Failed(RefusalText(result.Why(), slot));
}

// A word as a JSON string, typed as everywhere (ChannelWord.h), or a JSON
// number of 32 bits.
std::optional<std::uint32_t> WordOf(const nlohmann::json& value)
{
    // Read as 64 bits first, so that 4294967296 is refused instead of being cut to 0. Negative
    // numbers and fractions are not unsigned and not strings, so they end up refused too.
    if (value.is_number_unsigned()) {
        std::uint64_t number = value.get<std::uint64_t>();
        return number <= UINT32_MAX ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(number)) : std::nullopt;
    }
    if (!value.is_string())
        return std::nullopt;
    return tool::ParseChannelWord(value.get_ref<const std::string&>());
}

std::string WriteWord(const backplane::Backplane& backplane, int slot, std::string_view payload)
{
    // The parser takes a NUL byte for the end of its input, so that what
    // follows one would go unread; JSON text holds none.
    nlohmann::json request = nlohmann::json::parse(payload, nullptr, false);
    // With exceptions turned off, malformed text gives a discarded value rather than a throw, and
    // it is caught here together with valid JSON that is not an object, such as 5.
    if (payload.find('\0') != std::string_view::npos || request.is_discarded() || !request.is_object())
        return Failed("the payload is not a JSON object such as {\"word\":\"0x5\"}");
    // Done before any write: a misspelt mask that was merely ignored would turn a write of some
    // outputs into a write of all of them.
    for (auto& [key, value] : request.items()) {
        if (key != "word" && key != "mask")
            return Failed("unknown key " + key);
    }
    if (!request.contains("word"))
        return Failed("missing word");
    std::optional<std::uint32_t> word = WordOf(request["word"]);
    if (!word)
        return Failed("word must be a 32-bit word, \"0x\" hex or decimal");
    backplane::ModuleSide module = backplane.Module(kMqttOrigin);
    // Without a mask the word is written across all the module's outputs, so their number is
    // needed from the slot's configuration first. With one, only the masked outputs are meant:
    // word 1 with mask 3 turns output 1 on and output 2 off.
    if (!request.contains("mask")) {
        backplane::SlotConfig config = module.Config(slot);
        if (!config.HoldsModule())
            return Failed(RefusalText(backplane::Refusal::EmptySlot, slot));
        return ResultOf(module.WriteOutputs(slot, config.doChannels, *word), slot);
    }
    std::optional<std::uint32_t> mask = WordOf(request["mask"]);
    if (!mask)
        return Failed("mask must be a 32-bit word, \"0x\" hex or decimal");
    return ResultOf(module.WriteOutputChannels(slot, *mask, *word), slot);
}

std::string WriteChannel(const backplane::Backplane& backplane, int slot, int channel, std::string_view payload)
{
    // The match is exact, so "true", "01" or a 1 followed by a newline is refused.
    if (payload != "0" && payload != "1")
        return Failed("the payload must be 0 or 1");
    backplane::ModuleSide module = backplane.Module(kMqttOrigin);
    backplane::SlotConfig config = module.Config(slot);
    if (!config.HoldsModule())
        return Failed(RefusalText(backplane::Refusal::EmptySlot, slot));
    if (channel > config.doChannels)
        return Failed("slot " + std::to_string(slot) + " has " + std::to_string(config.doChannels) + " outputs");
    // Channels count from 1 and bits from 0: channel 3 gives 0x4. The bit serves as the mask for
    // both payloads, so that "0" clears that output and leaves the others alone.
    std::uint32_t bit = std::uint32_t{1} << (channel - 1);
    return ResultOf(module.WriteOutputChannels(slot, bit, payload == "1" ? bit : 0), slot);
}

} // namespace

std::string RunCommand(const backplane::Backplane& backplane, const TopicMeaning& meaning, std::string_view payload,
                       const MqttConfig& config)
{
    // Tested before the slot is looked at, so that a topic with no known meaning is reported as
    // such and not as an unpublished slot.
    if (meaning.kind == TopicKind::Unknown)
        return Failed("unknown command topic");
    if (config.readOnly)
        return Failed("zelmqtt is read-only here");
    if (!config.Publishes(meaning.slot))
        return Failed("slot " + std::to_string(meaning.slot) + " is not published here");
    if (payload.size() > kLongestCommand)
        return Failed("the payload is too long");
    switch (meaning.kind) {
    case TopicKind::WriteWord:
        return WriteWord(backplane, meaning.slot, payload);
    case TopicKind::WriteChannel:
        return WriteChannel(backplane, meaning.slot, meaning.channel, payload);
    case TopicKind::ClearLatches:
        // The payload plays no part here, though the length limit above still applies to it.
        return ResultOf(backplane.Module(kMqttOrigin).ClearLatches(meaning.slot), meaning.slot);
    case TopicKind::Published:
    case TopicKind::Unknown:
        break;
    }
    return Failed("unknown command topic");
}

} // namespace mqtt
