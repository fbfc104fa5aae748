// SPDX-License-Identifier: MIT
#include "shell/anchor_layout.h"

#include <algorithm>

#include "toolkit/toolkit.h"

AnchorRecord CaptureAnchor(int control, int window, bool left, bool top, bool right, bool bottom,
                           const Rect& rect, int innerWidth, int innerHeight)
{
    AnchorRecord record{control, window, left, top, right, bottom};
    const int rightEdge = rect.x + rect.width;
    const int bottomEdge = rect.y + rect.height;
    if (!left) {
        record.leftOffset = innerWidth - rect.x;
    }
    if (!top) {
        record.topOffset = innerHeight - rect.y;
    }
    if (right) {
        record.rightGap = innerWidth - rightEdge;
    }
    if (bottom) {
        record.bottomGap = innerHeight - bottomEdge;
    }
    return record;
}

Rect PlaceAnchored(const AnchorRecord& record, const Rect& current, int innerWidth, int innerHeight)
{
    Rect placed = current;
    if (!record.left) {
        placed.x = innerWidth - record.leftOffset;
    }
    if (!record.top) {
        placed.y = innerHeight - record.topOffset;
    }
    if (record.right) {
        placed.width = innerWidth - placed.x - record.rightGap;
    }
    if (record.bottom) {
        placed.height = innerHeight - placed.y - record.bottomGap;
    }
    return placed;
}

void AnchorLayout::Attach(tk::Toolkit& toolkit)
{
    toolkit.SetResizeHook([this, &toolkit](int window, int width, int height) {
        Pass(toolkit, window, width, height);
    });
}

void AnchorLayout::SetMinimumSize(tk::Toolkit& toolkit, int window, int innerWidth, int innerHeight)
{
    if (toolkit.IsWindowOpen(window)) {
        toolkit.SetWindowMinimumSize(window, innerWidth, innerHeight);
    }
}

void AnchorLayout::Anchor(tk::Toolkit& toolkit, int control, bool left, bool top, bool right,
                          bool bottom)
{
    if (!toolkit.ControlExists(control)) {
        return;
    }
    const int window = toolkit.ControlWindow(control);
    const Rect rect{toolkit.ControlX(control), toolkit.ControlY(control),
                    toolkit.ControlWidth(control), toolkit.ControlHeight(control)};
    AnchorRecord record =
        CaptureAnchor(control, window, left, top, right, bottom, rect,
                      toolkit.WindowInnerWidth(window), toolkit.WindowInnerHeight(window));
    const auto it = std::find_if(m_records.begin(), m_records.end(),
                                 [control](const AnchorRecord& r) { return r.control == control; });
    if (it != m_records.end()) {
        *it = record;
    } else {
        m_records.push_back(record);
    }
}

void AnchorLayout::Pass(tk::Toolkit& toolkit, int window, int innerWidth, int innerHeight) const
{
    for (const AnchorRecord& record : m_records) {
        if (record.window != window || !toolkit.ControlExists(record.control)) {
            continue;
        }
        const Rect current{toolkit.ControlX(record.control), toolkit.ControlY(record.control),
                           toolkit.ControlWidth(record.control),
                           toolkit.ControlHeight(record.control)};
        const Rect placed = PlaceAnchored(record, current, innerWidth, innerHeight);
        if (placed != current) {
            toolkit.ResizeControl(record.control, placed.x, placed.y, placed.width, placed.height);
        }
    }
}
