/*
 * SetField stores its text in both maps, so a command that reads back a field it has set gets the
 * new text.
 */
#include "BrowserPanelFields.h"

namespace web {

std::u16string BrowserPanelFields::ReadFieldAll(ControlId id)
{
    auto found = texts_.find(id);
    return found == texts_.end() ? std::u16string() : found->second;
}

void BrowserPanelFields::SetField(ControlId id, std::u16string_view text)
{
    texts_[id] = std::u16string(text);
    changed_[id] = std::u16string(text);
}

void BrowserPanelFields::ShowError(std::u16string_view message)
{
    messages_.emplace_back(message);
}

} // namespace web
