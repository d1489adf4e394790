#pragma once

// An object that commands can be routed to. Each class that handles commands
// has one static CommandTable: entries of (message, notification, control id,
// handler), and a pointer to its base class's table. OnCmdMsg looks a command
// up in the object's own table first, then walks the base tables.

#include "CObject.h"
#include "Messages.h"

#include <span>

class CCmdTarget;

// Handlers are non-virtual members without arguments, stored as members of
// CCmdTarget; MakeCommand converts a derived class's member.
using CommandHandler = void (CCmdTarget::*)();

struct CommandEntry {
    Message message;
    Notification notification;
    ControlId id;
    CommandHandler handler;
};

struct CommandTable {
    const CommandTable* base;
    std::span<const CommandEntry> entries;
};

// An entry routing `notification` of control `id` to a handler of Derived.
// The handler runs on the object the command reaches, which is a Derived
// whenever Derived's table is consulted. (The conversion of the member is not
// a constant expression for every compiler, so entry arrays are initialised
// at start-up; nothing routes a command before main runs.)
template <class Derived>
CommandEntry MakeCommand(Notification notification, ControlId id, void (Derived::*handler)())
{
    return {WM_COMMAND, notification, id, static_cast<CommandHandler>(handler)};
}

class CCmdTarget : public CObject {
public:
    // Runs the first handler for the command found along the table chain;
    // false when no table has an entry for it.
    bool OnCmdMsg(Message message, Notification notification, ControlId id);

protected:
    // The table of the object's most derived class that has one.
    virtual const CommandTable* GetCommandTable() const;

    static const CommandTable commandTable;
};
