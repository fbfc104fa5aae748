// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QUrl>
#include <string>
#include <vector>

/// Stands in for the user's browser: http and https addresses handed to the desktop services
/// are kept here instead of opened.
class UrlCatcher final : public QObject {
    Q_OBJECT
public:
    UrlCatcher();
    ~UrlCatcher() override;
    std::vector<std::string> urls;

public Q_SLOTS:
    void open(const QUrl& url);
};
