#pragma once

// The application object: its start-up step runs the main dialog modally and
// then ends the program.

#include "CWinApp.h"

class CIoPanelApp : public CWinApp {
public:
    ~CIoPanelApp() override = default;

    // Names the settings location, runs the main dialog as the main window,
    // and returns false: when the dialog closes, the program ends.
    bool InitInstance() override;

protected:
    const CommandTable* GetCommandTable() const override;

    static const CommandTable commandTable;
};
