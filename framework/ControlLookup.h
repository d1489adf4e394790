#pragma once

// Internal to the framework: each control of a dialog window carries its
// control id in a Qt property, so that controls are found by id.

#include "Messages.h"

#include <QVariant>
#include <QWidget>

inline constexpr const char* controlIdProperty = "controlId";

// The control of `window` with this id; null when there is none.
inline QWidget* FindControl(const QWidget& window, ControlId id)
{
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QVariant childId = child->property(controlIdProperty);
        if (childId.isValid() && childId.toUInt() == id)
            return child;
    }
    return nullptr;
}
