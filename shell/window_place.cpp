// SPDX-License-Identifier: MIT
#include "shell/window_place.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

Rect FitInArea(const Rect& asked, const Rect& area, int frameWidth, int frameHeight)
{
    Rect fitted = asked;
    fitted.width = std::max(kMainMinimumWidth, std::min(asked.width, area.width - frameWidth));
    fitted.height = std::max(kMainMinimumHeight, std::min(asked.height, area.height - frameHeight));
    // x and y are the outer corner: the frame goes right and down from there.
    const int right = area.x + area.width - (fitted.width + frameWidth);
    const int bottom = area.y + area.height - (fitted.height + frameHeight);
    fitted.x = std::max(area.x, std::min(asked.x, right));
    fitted.y = std::max(area.y, std::min(asked.y, bottom));
    return fitted;
}

void PlaceOnScreen(QWidget& window, int keptWidth, int keptHeight)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect available = screen->availableGeometry();
    if (available.width() <= 0 || available.height() <= 0) {
        return;
    }
    const Rect current{window.x(), window.y(), window.width(), window.height()};
    Rect asked = current;
    if (keptWidth > 0 && keptHeight > 0) {
        // The kept size, centred as the window first opens.
        asked.width = keptWidth;
        asked.height = keptHeight;
        asked.x = available.x() + (available.width() - asked.width) / 2;
        asked.y = available.y() + (available.height() - asked.height) / 2;
    }
    // Before the window is first shown its frame is not known: a common one is assumed.
    int frameWidth = window.frameGeometry().width() - window.width();
    int frameHeight = window.frameGeometry().height() - window.height();
    frameWidth = frameWidth > 0 ? frameWidth : 8;
    frameHeight = frameHeight > 0 ? frameHeight : 32;
    const Rect fitted =
        FitInArea(asked, {available.x(), available.y(), available.width(), available.height()},
                  frameWidth, frameHeight);
    if (!(fitted == current)) {
        window.move(fitted.x, fitted.y);
        window.resize(fitted.width, fitted.height);
    }
}
