// SPDX-License-Identifier: MIT
#pragma once

/// korvana --check-follows: checks every follow once without a window, prints a line a follow,
/// and ends once what they found to download is downloaded; while a Korvana runs, hands the
/// check to that one instead. The exit code is 0, or 1 when the check could not be made.
int CheckFollowsCommand(const char* programName);
