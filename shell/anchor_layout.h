// SPDX-License-Identifier: MIT
#pragma once

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

/// How one control follows its window's edges. A locked left (top) edge keeps its position;
/// an unlocked one keeps its distance to the right (bottom) edge. A locked right (bottom) edge
/// keeps its distance to the window's right (bottom) edge by stretching the control.
struct AnchorRecord {
    int control = -1;
    int window = -1;
    bool left = true;
    bool top = true;
    bool right = false;
    bool bottom = false;
    int leftOffset = 0;  ///< inner width minus left edge, when left is unlocked
    int topOffset = 0;
    int rightGap = 0;  ///< inner width minus right edge, when right is locked
    int bottomGap = 0;
};

/// Captures the offsets and gaps of a control against the window's inner size Wi x Hi.
AnchorRecord CaptureAnchor(int control, int window, bool left, bool top, bool right, bool bottom,
                           const Rect& rect, int innerWidth, int innerHeight);

/// Where the control goes when the window's inner size becomes Wi x Hi. Computed afresh from
/// the captured figures, so passes never drift. Sizes may come out negative; the window clamps them
/// to 0.
Rect PlaceAnchored(const AnchorRecord& record, const Rect& current, int innerWidth,
                   int innerHeight);
