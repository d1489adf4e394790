/*
 * Keeps the application object reachable through one file-level pointer, set by the constructor
 * and cleared by the destructor, and loads icons from the program's resource table at a depth that
 * suits the screen.
 */
#include "CWinApp.h"

#include "QtText.h"
#include "Resources.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <cassert>

namespace {

// Initialised at compile time, so it is already null when a static application object in another
// file is constructed.
CWinApp* theApplication = nullptr;

} // namespace

constinit const CommandTable CWinApp::commandTable{&CCmdTarget::commandTable, {}};

CWinApp::CWinApp()
{
    assert(theApplication == nullptr && "a program has one application object");
    theApplication = this;
}

CWinApp::~CWinApp()
{
    theApplication = nullptr;
}

const CommandTable* CWinApp::GetCommandTable() const
{
    return &commandTable;
}

QIcon CWinApp::LoadIcon(ResourceId id) const
{
    const IconGroup* group = ModuleResources().FindIconGroup(id);
    if (group == nullptr)
        return {};
    // With no primary screen the depth counts as 24, so images of up to 24 bits per pixel still
    // fit.
    const QScreen* screen = QGuiApplication::primaryScreen();
    constexpr int trueColour = 24;
    return LoadIconGroup(*group, screen != nullptr ? screen->depth() : trueColour);
}

void CWinApp::SetRegistryKey(std::u16string_view name)
{
    registryKey_ = name;
    // Where Qt would keep settings, were any written: under this name.
    QCoreApplication::setOrganizationName(ToQString(name));
}

CWinApp* AfxGetApp()
{
    return theApplication;
}
