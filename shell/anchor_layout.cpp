// SPDX-License-Identifier: MIT
#include "shell/anchor_layout.h"

// Measures a control once against its window and later solves the same sums for a new size. With
// an inner width of 400 and x at 300, an unlocked left edge stores 100, so a width of 500 places x
// at 400.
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
        // Uses placed.x, so x must be settled first. From x 10 and rightGap 20, an inner width of
        // 500 gives 470.
        placed.width = innerWidth - placed.x - record.rightGap;
    }
    if (record.bottom) {
        placed.height = innerHeight - placed.y - record.bottomGap;
    }
    return placed;
}
