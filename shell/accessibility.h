// SPDX-License-Identifier: MIT
#pragma once

/// Makes Korvana's windows what assistive technologies expect: its own top-level windows read
/// as frames (a plain top-level widget reads as a filler), the order and filters as a dialog,
/// and that popup, which Qt leaves out of the application's windows, as a child of the main
/// window while it is open, so that a screen reader reaches its choices.
void InstallAccessibility();
