#pragma once

// A thread of the program with its start-up step and its main window. The
// program has one, its application object (CWinApp).

#include "CCmdTarget.h"

class CWnd;

class CWinThread : public CCmdTarget {
public:
    // The start-up step. It returns false once the program's work is done,
    // and the process ends. The framework runs no message loop of the
    // application's own, so returning true is a misuse.
    virtual bool InitInstance() = 0;

    CWnd* GetMainWnd() const { return mainWnd_; }
    void SetMainWnd(CWnd* window) { mainWnd_ = window; }

private:
    CWnd* mainWnd_ = nullptr;
};
