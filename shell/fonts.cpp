// SPDX-License-Identifier: MIT
#include "shell/fonts.h"

#include <QFile>
#include <QFontDatabase>

QFont KorvanaFont(bool bold)
{
    // Windows faces such as Tahoma are not known to fontconfig even where Debian's fonts-wine
    // ships them; make them known to this program rather than let a wider face clip captions.
    // Only the regular face: fonts-wine's bold Tahoma draws no heavier than the regular one,
    // while the regular face emboldened by the font engine looks bold.
    static const bool registered = [] {
        const QString face = QStringLiteral("Tahoma");
        const QString file = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
        if (!QFontDatabase::hasFamily(face) && QFile::exists(file)) {
            QFontDatabase::addApplicationFont(file);
        }
        return true;
    }();
    (void)registered;
    return QFont(QStringLiteral("Tahoma"), 8, bold ? QFont::Bold : QFont::Normal);
}
