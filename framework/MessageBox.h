#pragma once

// The modal message box: a fixed text, a caption and the buttons of `type`.

#include "Messages.h"

#include <string_view>

class CWnd;

// Shows the box and returns the id of the button that dismissed it once the
// operator has done so. The box is application-modal, owner or not: no other
// window takes input while it is up, so no command runs inside its wait.
int MessageBox(CWnd* owner, std::u16string_view text, std::u16string_view caption, MessageBoxType type);
