#pragma once

// PanelFields over a map of texts keyed by control id, recording every field
// written and every box shown, so tests can check both the final texts and
// the order of the writes.

#include "PanelFields.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class MapPanelFields : public PanelFields {
public:
    MapPanelFields() = default;
    explicit MapPanelFields(std::map<ControlId, std::u16string> texts) : texts_(std::move(texts)) {}

    std::u16string ReadFieldAll(ControlId id) override
    {
        reads.push_back(id);
        auto found = texts_.find(id);
        return found == texts_.end() ? std::u16string() : found->second;
    }

    void SetField(ControlId id, std::u16string_view text) override
    {
        writes.push_back(id);
        texts_[id] = std::u16string(text);
    }

    void ShowError(std::u16string_view message) override { boxes.emplace_back(message); }

    // The text of a control; empty for one never written.
    std::u16string Text(ControlId id) const
    {
        auto found = texts_.find(id);
        return found == texts_.end() ? std::u16string() : found->second;
    }

    const std::map<ControlId, std::u16string>& Texts() const { return texts_; }

    std::vector<ControlId> reads;
    std::vector<ControlId> writes;
    std::vector<std::u16string> boxes;

private:
    std::map<ControlId, std::u16string> texts_;
};
