/*
 * Passes field reads and writes straight to the dialog's controls without caching, so a read
 * returns what the control holds now.
 */
#include "DialogPanelFields.h"

#include "CWnd.h"
#include "MessageBox.h"

std::u16string DialogPanelFields::ReadFieldAll(ControlId id)
{
    return dialog_.GetDlgItemText(id);
}

void DialogPanelFields::SetField(ControlId id, std::u16string_view text)
{
    dialog_.SetDlgItemText(id, text);
}

void DialogPanelFields::ShowError(std::u16string_view message)
{
    MessageBox(nullptr, message, u"Ostrel", MB_OK);
}
