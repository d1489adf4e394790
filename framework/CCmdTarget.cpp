/*
 * Finds the handler for a command by walking the chain of command tables and runs it on this
 * object.
 */
#include "CCmdTarget.h"

// The null base ends the walk that OnCmdMsg makes.
constinit const CommandTable CCmdTarget::commandTable{nullptr, {}};

const CommandTable* CCmdTarget::GetCommandTable() const
{
    return &commandTable;
}

bool CCmdTarget::OnCmdMsg(Message message, Notification notification, ControlId id)
{
    for (const CommandTable* table = GetCommandTable(); table != nullptr; table = table->base) {
        for (const CommandEntry& entry : table->entries) {
            if (entry.message == message && entry.notification == notification && entry.id == id) {
                (this->*entry.handler)();
                return true;
            }
        }
    }
    return false;
}
