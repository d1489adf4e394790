#pragma once

// The field and message operations through which the panel commands reach
// the dialog: control texts by id, and a modal error box. The dialog binds
// them to its controls; tests bind them to a map.
//
// A short read sees at most ShortReadLength code units, as the dialog's fixed
// read buffer does; only the DO text to write is read whole.

#include "ControlIds.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class PanelFields {
public:
    static constexpr std::size_t ShortReadLength = 19;

    virtual ~PanelFields() = default;

    // The control's whole text.
    virtual std::u16string ReadFieldAll(ControlId id) = 0;
    virtual void SetField(ControlId id, std::u16string_view text) = 0;
    // Shows a modal box (caption "Ostrel", OK only); returns once it is dismissed.
    virtual void ShowError(std::u16string_view message) = 0;

    // The control's text cut to its first ShortReadLength code units.
    std::u16string ReadField(ControlId id);
    // The decimal value of ReadField's text (ParseDec).
    std::int32_t ReadFieldInt(ControlId id);
};
