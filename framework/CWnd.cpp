/*
 * Reaches the controls of an attached Qt window by id and merges two separately kept icons into
 * the single one that Qt takes per window. Attach and Detach bracket the time in which the window
 * can be used; the pointer is borrowed and not deleted here. The text functions find a control
 * through GetDlgItem, then choose the Qt call by the widget's class.
 */
#include "CWnd.h"

#include "CWinApp.h"
#include "ControlLookup.h"
#include "QtText.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <cassert>

namespace {

// Icons up to this size stand for the small icon, larger ones for the big.
constexpr int smallIconSize = 16;

// The window icon Qt shows: the small icon's images where a small icon is
// drawn, the big icon's elsewhere; either one alone when the other is unset.
QIcon CombineIcons(const QIcon& big, const QIcon& small)
{
    QIcon combined;
    // With both icons set, a big icon of 16 and 32 pixels gives only its 32 image and a small icon
    // of the same sizes only its 16 one, so no size is added from both.
    for (const QSize& size : big.availableSizes())
        if (size.width() > smallIconSize || small.isNull())
            combined.addPixmap(big.pixmap(size));
    for (const QSize& size : small.availableSizes())
        if (size.width() <= smallIconSize || big.isNull())
            combined.addPixmap(small.pixmap(size));
    return combined;
}

} // namespace

CWnd::~CWnd()
{
    // Without this, GetMainWnd would go on returning a destroyed window. The application pointer
    // is null once that object is gone, so a window that outlives it skips the step.
    if (CWinApp* app = AfxGetApp(); app != nullptr && app->GetMainWnd() == this)
        app->SetMainWnd(nullptr);
}

QWidget* CWnd::GetDlgItem(ControlId id) const
{
    // Null also when no window is attached, so the asserts in the text functions catch a call
    // outside a modal run as well.
    return window_ != nullptr ? FindControl(*window_, id) : nullptr;
}

std::u16string CWnd::GetDlgItemText(ControlId id) const
{
    QWidget* control = GetDlgItem(id);
    assert(control != nullptr && "no control with this id");
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return ToU16String(edit->text());
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return ToU16String(combo->currentText());
    if (auto* label = qobject_cast<QLabel*>(control))
        return ToU16String(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return ToU16String(button->text());
    assert(false && "control kind without a window text");
    return {};
}

void CWnd::SetDlgItemText(ControlId id, std::u16string_view text)
{
    QWidget* control = GetDlgItem(id);
    assert(control != nullptr && "no control with this id");
    const QString qtext = ToQString(text);
    // setEditText changes a combo box's text part only when the box is editable.
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(qtext);
    else if (auto* combo = qobject_cast<QComboBox*>(control))
        combo->setEditText(qtext);
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(qtext);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(qtext);
    else
        assert(false && "control kind without a window text");
}

QIcon CWnd::SetIcon(const QIcon& icon, IconSize size)
{
    assert(window_ != nullptr && "no window attached");
    QIcon& slot = size == ICON_BIG ? bigIcon_ : smallIcon_;
    // A copy, taken before the assignment below, because slot refers to the member itself.
    QIcon previous = slot;
    slot = icon;
    // Built anew from both slots, so that replacing one icon keeps the other's images.
    window_->setWindowIcon(CombineIcons(bigIcon_, smallIcon_));
    return previous;
}

QIcon CWnd::GetIcon(IconSize size) const
{
    return size == ICON_BIG ? bigIcon_ : smallIcon_;
}

void CWnd::Attach(QWidget* window)
{
    assert(window_ == nullptr && "a window is attached already");
    window_ = window;
}

void CWnd::Detach()
{
    window_ = nullptr;
    // Icons last for one attachment: the next window starts with none until SetIcon is called.
    bigIcon_ = QIcon();
    smallIcon_ = QIcon();
}
