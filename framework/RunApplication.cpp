#include "RunApplication.h"

#include "CWinApp.h"
#include "Resources.h"

#include <QApplication>
#include <QString>

#include <cassert>

int RunApplication(int argc, char** argv)
{
    // A process may be started with no arguments at all, not even its name.
    char unnamed[] = "";
    char* programName = argc > 0 && argv[0] != nullptr ? argv[0] : unnamed;
    int qtArgc = 1;
    char* qtArgv[] = {programName, nullptr};
    QApplication qt(qtArgc, qtArgv);

    const VersionInfo& version = ModuleResources().version;
    QCoreApplication::setApplicationVersion(VersionText(version.product));
    // The desktop entry is named after the program, so the desktop matches
    // the window to it (task bar icon, window grouping).
    QGuiApplication::setDesktopFileName(QCoreApplication::applicationName());

    CWinApp* app = AfxGetApp();
    assert(app != nullptr && "a program on this framework defines one CWinApp object");
    [[maybe_unused]] const bool wantsMessageLoop = app->InitInstance();
    assert(!wantsMessageLoop && "the framework runs no application message loop");
    return 0;
}
