#include "DialogWindow.h"

#include "CCmdTarget.h"
#include "ControlLookup.h"
#include "DialogUnits.h"
#include "QtText.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cassert>

namespace {

bool Has(Style styles, Style style)
{
    return (styles & style) == style;
}

// A dialog is always a window of its own with a title bar; WS_EX_APPWINDOW
// makes it a normal window with a task bar entry rather than a transient one.
Qt::WindowFlags WindowFlagsFor(const DialogTemplate& dialogTemplate)
{
    Qt::WindowFlags flags = Qt::CustomizeWindowHint;
    flags |= (dialogTemplate.exStyle & WS_EX_APPWINDOW) != 0 ? Qt::Window : Qt::Dialog;
    if (Has(dialogTemplate.style, WS_CAPTION))
        flags |= Qt::WindowTitleHint;
    if (Has(dialogTemplate.style, WS_SYSMENU))
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    return flags;
}

QWidget* CreateLabel(const DialogControl& control, QWidget* parent)
{
    auto* label = new QLabel(ToQString(control.text), parent);
    label->setTextFormat(Qt::PlainText);
    // Static text is left-aligned from the top and wraps at word ends.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(Has(control.style, SS_LEFT));
    return label;
}

QWidget* CreateEdit(const DialogControl& control, QWidget* parent)
{
    auto* edit = new QLineEdit(ToQString(control.text), parent);
    edit->setFrame(Has(control.style, WS_BORDER));
    edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return edit;
}

QPushButton* CreateButton(const DialogControl& control, QWidget* parent)
{
    auto* button = new QPushButton(ToQString(control.text), parent);
    // No button is default, so Enter in a field never runs a command.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QWidget* CreateComboBox(const DialogControl& control, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setEditable(Has(control.style, CBS_DROPDOWN));
    if (combo->isEditable()) {
        // Typed text stays in the text part: it is neither added to the list
        // nor completed from it.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setCompleter(nullptr);
    }
    combo->setEditText(ToQString(control.text));
    return combo;
}

} // namespace

DialogWindow::DialogWindow(const DialogTemplate& dialogTemplate, CCmdTarget& commands, QWidget* parent)
    : QDialog(parent, WindowFlagsFor(dialogTemplate)), template_(dialogTemplate), commands_(commands)
{
    setWindowTitle(ToQString(dialogTemplate.caption));
    if (Has(dialogTemplate.style, DS_SETFONT))
        setFont(DialogFontFor(dialogTemplate.font));
    const QSize baseUnits = DialogBaseUnits(font());

    const QRect client = DialogUnitsToPixels({0, 0, dialogTemplate.width, dialogTemplate.height}, baseUnits);
    if (Has(dialogTemplate.style, DS_MODALFRAME))
        setFixedSize(client.size());
    else
        resize(client.size());

    QWidget* previousTabStop = nullptr;
    for (const DialogControl& control : dialogTemplate.controls) {
        QWidget* widget = CreateControl(control);
        controls_.push_back(widget);
        widget->setProperty(controlIdProperty, static_cast<unsigned>(control.id));
        QRect geometry = DialogUnitsToPixels(control.rect, baseUnits);
        // A combo box's template height includes its dropped list; closed, it
        // is as tall as its font needs.
        if (control.kind == ControlKind::ComboBox)
            geometry.setHeight(widget->sizeHint().height());
        widget->setGeometry(geometry);

        if (Has(control.style, WS_TABSTOP)) {
            widget->setFocusPolicy(Qt::StrongFocus);
            if (previousTabStop != nullptr)
                setTabOrder(previousTabStop, widget);
            previousTabStop = widget;
        } else {
            widget->setFocusPolicy(control.kind == ControlKind::Label ? Qt::NoFocus : Qt::ClickFocus);
        }
    }
    NameLabelledControls();
}

QWidget* DialogWindow::CreateControl(const DialogControl& control)
{
    switch (control.kind) {
    case ControlKind::Label:
        return CreateLabel(control, this);
    case ControlKind::Edit:
        return CreateEdit(control, this);
    case ControlKind::Button: {
        QPushButton* button = CreateButton(control, this);
        connect(button, &QPushButton::clicked, this, [this, id = control.id] { Command(id); });
        return button;
    }
    case ControlKind::ComboBox:
        return CreateComboBox(control, this);
    }
    assert(false && "unknown control kind");
    return nullptr;
}

void DialogWindow::NameLabelledControls()
{
    for (std::size_t index = 0; index < template_.controls.size(); ++index) {
        const DialogControl& control = template_.controls[index];
        if (control.kind != ControlKind::Label || control.labelFor == IDC_STATIC)
            continue;
        auto* label = static_cast<QLabel*>(controls_[index]);
        QWidget* named = controls_[IndexOf(control.labelFor)];
        label->setBuddy(named);
        named->setAccessibleName(label->text());
    }
}

void DialogWindow::AddString(ControlId id, std::u16string_view text)
{
    const std::size_t index = IndexOf(id);
    assert(template_.controls[index].kind == ControlKind::ComboBox && "CB_ADDSTRING to a control that is no combo box");
    auto* combo = static_cast<QComboBox*>(controls_[index]);
    const Style style = template_.controls[index].style;

    const QString item = ToQString(text);
    int position = combo->count();
    if (Has(style, CBS_SORT)) {
        position = 0;
        while (position < combo->count() && QString::compare(combo->itemText(position), item, Qt::CaseInsensitive) <= 0)
            ++position;
    }
    // Adding an item does not pick it. Qt picks the first item put into an
    // empty list, so an unpicked list is set back to its text part.
    const bool unpicked = combo->currentIndex() < 0;
    const QString editText = combo->currentText();
    combo->insertItem(position, item);
    if (unpicked) {
        combo->setCurrentIndex(-1);
        combo->setEditText(editText);
    }
}

std::size_t DialogWindow::IndexOf(ControlId id) const
{
    for (std::size_t index = 0; index < template_.controls.size(); ++index)
        if (template_.controls[index].id == id)
            return index;
    assert(false && "the template has no control with this id");
    return 0;
}

void DialogWindow::FocusFirstTabStop()
{
    for (std::size_t index = 0; index < template_.controls.size(); ++index) {
        if (Has(template_.controls[index].style, WS_TABSTOP)) {
            controls_[index]->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void DialogWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel)) {
        Command(IDCANCEL);
        return;
    }
    // A focused push button takes Enter as a press, as it takes Space. No
    // button is a default one, so Enter anywhere else still runs nothing.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()); enter && button != nullptr) {
        button->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DialogWindow::closeEvent(QCloseEvent* event)
{
    // The dialog decides: its command ends the modal run, or does not.
    event->ignore();
    Command(CloseCommand());
}

ControlId DialogWindow::CloseCommand() const
{
    return (template_.exStyle & WS_EX_CAPTIONOKBTN) != 0 ? IDOK : IDCANCEL;
}

void DialogWindow::Command(ControlId id)
{
    commands_.OnCmdMsg(WM_COMMAND, BN_CLICKED, id);
}
