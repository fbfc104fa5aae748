// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

class QObject;
class QWidget;

/// Runs work from the event loop once window is on the screen: right after its first paint,
/// or soon when it has been drawn already. Work queued after show() alone would run before
/// that paint, which the system asks for only after the events already queued; what the user
/// need not wait for to see the window goes here instead. Nothing runs once context has gone.
void AfterFirstPaint(QWidget& window, QObject& context, std::function<void()> work);
