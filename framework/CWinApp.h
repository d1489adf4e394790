#pragma once

// The application object. A program defines exactly one, as a static object;
// the framework's entry point (RunApplication) finds it through AfxGetApp and
// runs its start-up step.

#include "CWinThread.h"
#include "Messages.h"

#include <QIcon>

#include <string>
#include <string_view>

class CWinApp : public CWinThread {
public:
    CWinApp();
    ~CWinApp() override;

    // An icon group of the program's resources, with the images that suit the
    // screen; a null icon when there is no such group.
    QIcon LoadIcon(ResourceId id) const;

    // The name of the location the program's settings would be kept under.
    const std::u16string& RegistryKey() const { return registryKey_; }

protected:
    const CommandTable* GetCommandTable() const override;

    static const CommandTable commandTable;

    // Names the settings location. It only names it: nothing is created or
    // written there.
    void SetRegistryKey(std::u16string_view name);

private:
    std::u16string registryKey_;
};

// The program's application object; null before it is constructed.
CWinApp* AfxGetApp();
