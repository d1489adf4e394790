/*
 * Cuts a control's text to ShortReadLength units before parsing it as decimal, building on the
 * virtual ReadFieldAll.
 */
#include "PanelFields.h"

#include "FieldFormats.h"

std::u16string PanelFields::ReadField(ControlId id)
{
    std::u16string text = ReadFieldAll(id);
    if (text.size() > ShortReadLength)
        text.resize(ShortReadLength);
    return text;
}

std::int32_t PanelFields::ReadFieldInt(ControlId id)
{
    return ParseDec(ReadField(id));
}
