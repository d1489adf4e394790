#pragma once

// The panel's fields as plain text in an array by id, with nothing recorded,
// so that a benchmarked click's own work is all that is timed. Set up for a
// read of one slot with 16 DI and 16 DO channels.

#include "ControlIds.h"
#include "PanelFields.h"

#include <array>
#include <string>

class StoredPanelFields final : public PanelFields {
public:
    explicit StoredPanelFields(std::u16string_view slot = u"1")
    {
        SetField(IDC_SLOT, slot);
        SetField(IDC_TOTAL_DO, u"16");
        SetField(IDC_TOTAL_DI, u"16");
    }

    std::u16string ReadFieldAll(ControlId id) override { return texts_[id - IDC_TOTAL_DO]; }
    void SetField(ControlId id, std::u16string_view text) override { texts_[id - IDC_TOTAL_DO] = text; }
    void ShowError(std::u16string_view) override { ++errors; }

    int errors = 0;

private:
    std::array<std::u16string, IDC_SLOT - IDC_TOTAL_DO + 1> texts_;
};
