// SPDX-License-Identifier: MIT
#include "platform/log.h"

// Defines the log categories; debug and info messages stay silent until rules enable them.
Q_LOGGING_CATEGORY(lcSearch, "korvana.search", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDownload, "korvana.download", QtWarningMsg)
Q_LOGGING_CATEGORY(lcHttp, "korvana.http", QtWarningMsg)
