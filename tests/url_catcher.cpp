// SPDX-License-Identifier: MIT
#include "tests/url_catcher.h"

#include <QDesktopServices>

// Takes over four address schemes from the desktop services while an instance lives and keeps each
// address handed to open as text, in order of arrival.
UrlCatcher::UrlCatcher()
{
    for (const char* scheme : {"http", "https", "file", "mailto"}) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
}

UrlCatcher::~UrlCatcher()
{
    for (const char* scheme : {"http", "https", "file", "mailto"}) {
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
}

void UrlCatcher::open(const QUrl& url)
{
    urls.push_back(url.toString().toStdString());
}
