// The calls' one-test check of a config word against the same checks made
// field by field on the decoded config, for every channel count a word can
// hold (valid or not), with and without a module, the call's fault, and
// totals at and around every edge.

#include "ConfigWord.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <initializer_list>

namespace {

using backplane::FaultCall;
using backplane::SlotConfig;

bool ServesByFields(const SlotConfig& config, FaultCall call, int diTotal, int doTotal)
{
    return config.HoldsModule() && !config.Faulted(call) && diTotal >= 1 && diTotal <= config.diChannels &&
           doTotal >= 1 && doTotal <= config.doChannels;
}

// The raw word, so that channel counts of 0 and above 32, which no valid
// file holds, are tried too.
std::uint32_t Word(bool present, int diChannels, int doChannels, std::uint32_t faults)
{
    using namespace backplane::config_word;
    return (present ? kPresentBit : 0) | static_cast<std::uint32_t>(diChannels) << kDiShift |
           static_cast<std::uint32_t>(doChannels) << kDoShift | faults << kFaultShift;
}

TEST(ConfigWordCheck, AgreesWithTheDecodedChecksForEveryCountFaultAndTotal)
{
    const int totals[] = {INT_MIN, -1, 0, 1, 2, 15, 16, 17, 31, 32, 33, 63, 64, INT_MAX};
    int disagreements = 0;
    for (bool present : {false, true}) {
        for (int diChannels = 0; diChannels <= 63; ++diChannels) {
            for (int doChannels = 0; doChannels <= 63; ++doChannels) {
                for (int call = 0; call < backplane::kFaultCallCount; ++call) {
                    for (std::uint32_t faults : {0u, 1u << call, ~(1u << call) & 0x1f}) {
                        std::uint32_t word = Word(present, diChannels, doChannels, faults);
                        SlotConfig config = backplane::DecodeConfig(word);
                        for (int diTotal : totals) {
                            for (int doTotal : totals) {
                                auto kind = static_cast<FaultCall>(call);
                                if (backplane::ServesTotals(word, kind, diTotal, doTotal) !=
                                        ServesByFields(config, kind, diTotal, doTotal) &&
                                    ++disagreements <= 5)
                                    ADD_FAILURE() << "word 0x" << std::hex << word << std::dec << " call " << call
                                                  << " totals " << diTotal << ", " << doTotal;
                            }
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(disagreements, 0);
}

TEST(ConfigWordCheck, LoopedInputsAreThoseOfTheDecodedConfig)
{
    using namespace backplane::config_word;
    for (int diChannels = 1; diChannels <= backplane::kMaxChannels; ++diChannels) {
        for (int doChannels = 1; doChannels <= backplane::kMaxChannels; ++doChannels) {
            for (bool loopback : {false, true}) {
                std::uint32_t word = Word(true, diChannels, doChannels, 0) | (loopback ? kLoopbackBit : 0);
                EXPECT_EQ(backplane::LoopedInputsOf(word), backplane::DecodeConfig(word).LoopedInputs())
                    << diChannels << "/" << doChannels << " loopback " << loopback;
            }
        }
    }
}

} // namespace
