#pragma once

// A window that commands reach: the framework's handle on one top-level Qt
// widget and the controls inside it, which are found by control id. A CWnd
// has a window only while one is attached (a dialog, during its modal run).

#include "CCmdTarget.h"
#include "Messages.h"

#include <QIcon>

#include <string>
#include <string_view>

class QWidget;

class CWnd : public CCmdTarget {
public:
    // Stops being the application's main window, if it was.
    ~CWnd() override;

    // The attached window; null when none is.
    QWidget* Window() const { return window_; }

    // The control with this id; null when there is none.
    QWidget* GetDlgItem(ControlId id) const;

    // A control's window text: an edit field's text, a combo box's text part,
    // a label's or a button's text. The control must exist.
    std::u16string GetDlgItemText(ControlId id) const;
    void SetDlgItemText(ControlId id, std::u16string_view text);

    // WM_SETICON: replaces the window's big icon (task bar, window switcher)
    // or its small one (caption) and returns the one it replaced.
    QIcon SetIcon(const QIcon& icon, IconSize size);
    // WM_GETICON: the big or the small icon last set; a null icon when none is.
    QIcon GetIcon(IconSize size) const;

protected:
    void Attach(QWidget* window);
    void Detach();

private:
    QWidget* window_ = nullptr;
    QIcon bigIcon_;
    QIcon smallIcon_;
};
