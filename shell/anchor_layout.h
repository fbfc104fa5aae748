// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

namespace tk {
class Toolkit;
}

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
/// the captured figures, so passes never drift. Sizes may come out negative; the toolkit clamps.
Rect PlaceAnchored(const AnchorRecord& record, const Rect& current, int innerWidth,
                   int innerHeight);

/// Keeps controls attached to their window's edges and windows above their minimum size.
class AnchorLayout final {
public:
    /// Routes the toolkit's size notifications into passes.
    void Attach(tk::Toolkit& toolkit);
    /// Minimum inner size; tk::kKeep takes the current one. A window not open is ignored.
    void SetMinimumSize(tk::Toolkit& toolkit, int window, int innerWidth, int innerHeight);
    /// Registers a control, or replaces its record in place. A missing control is ignored.
    void Anchor(tk::Toolkit& toolkit, int control, bool left, bool top, bool right, bool bottom);
    /// Lays out every control of window for its inner size Wi x Hi, in registration order.
    void Pass(tk::Toolkit& toolkit, int window, int innerWidth, int innerHeight) const;
    void Release() { m_records.clear(); }

    const std::vector<AnchorRecord>& Records() const { return m_records; }

private:
    std::vector<AnchorRecord> m_records;
};
