#pragma once

// Dialogs of the framework tests. FormDialog notes each command it handles;
// ModalOkDialog takes the OK command over and does not end its run.

#include "CDialog.h"
#include "TestResources.h"

#include <functional>
#include <string>
#include <vector>

class FormDialog : public CDialog {
public:
    explicit FormDialog(ResourceId templateId = IDD_FORM) : CDialog(templateId) {}

    std::vector<std::string> commands;
    // Runs inside the Go command.
    std::function<void()> onGo;
    // What OnInitDialog returns.
    bool focusFirstTabStop = true;

protected:
    const CommandTable* GetCommandTable() const override { return &commandTable; }
    bool OnInitDialog() override
    {
        CDialog::OnInitDialog();
        return focusFirstTabStop;
    }
    static const CommandTable commandTable;

private:
    static const CommandEntry commandEntries[];
    void OnGo()
    {
        commands.push_back("Go");
        if (onGo)
            onGo();
    }
};

class ModalOkDialog : public FormDialog {
protected:
    const CommandTable* GetCommandTable() const override { return &commandTable; }
    static const CommandTable commandTable;

private:
    static const CommandEntry commandEntries[];
    void OnOK() { commands.push_back("OK"); }
};
