// SPDX-License-Identifier: MIT
#include "download/thumbnail_fit.h"

#include <algorithm>

ThumbnailBox ThumbnailPlacement(int pictureWidth, int pictureHeight, int screenWidth,
                                int screenHeight)
{
    const int w10 = pictureWidth + 10;
    const int h10 = pictureHeight + 10;
    // A 640 x 360 picture on 1920 x 1080 gives 650 x 370 at (635, 355).
    return {(screenWidth - w10) / 2, (screenHeight - h10) / 2, w10, h10};
}

ThumbnailBox LargestThumbnail(int areaWidth, int areaHeight)
{
    // This is 50, so 800 x 600 leaves 750 x 550; sides of 51 or less give 1.
    const int room = 10 + 2 * kThumbnailFrameAllowance;
    return {0, 0, std::max(1, areaWidth - room), std::max(1, areaHeight - room)};
}
