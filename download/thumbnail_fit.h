// SPDX-License-Identifier: MIT
#pragma once

/// A window's place: outer top-left corner and inner size.
struct ThumbnailBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ThumbnailBox&) const = default;
};

/// Room for the window system's frame and title bar on each side of the thumbnail window.
inline constexpr int kThumbnailFrameAllowance = 20;

/// Where the thumbnail window goes for a picture (0 x 0 without one): inner size picture + 10
/// each way, outer top-left corner centred by integer division, negative when the picture is
/// larger than the screen.
ThumbnailBox ThumbnailPlacement(int pictureWidth, int pictureHeight, int screenWidth,
                                int screenHeight);

/// The largest picture the thumbnail window shows whole on a free screen area of that size:
/// the area less the window's 5-pixel margins and the frame allowance, at least 1 x 1.
ThumbnailBox LargestThumbnail(int areaWidth, int areaHeight);
