// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

/// The widget with the name tests and style sheets find it by, and the name a screen reader
/// says when it differs from what the widget shows.
template <typename W>
W* Named(W* widget, const char* name, const QString& accessibleName = {})
{
    widget->setObjectName(QLatin1String(name));
    if (!accessibleName.isEmpty()) {
        widget->setAccessibleName(accessibleName);
    }
    return widget;
}

/// The x just right of a control, with a gap.
template <typename W>
int RightOf(const W* control, int gap)
{
    return control->x() + control->width() + gap;
}
