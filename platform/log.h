// SPDX-License-Identifier: MIT
#pragma once

#include <QLoggingCategory>

/// Diagnostic log categories, all off by default; QT_LOGGING_RULES="korvana.*=true" turns them
/// on. The user sees none of it: this is for finding out why something did not work.
Q_DECLARE_LOGGING_CATEGORY(lcSearch)
Q_DECLARE_LOGGING_CATEGORY(lcDownload)
Q_DECLARE_LOGGING_CATEGORY(lcHttp)
