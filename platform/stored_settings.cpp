// SPDX-License-Identifier: MIT
#include "platform/stored_settings.h"

#include <QSettings>
#include <QString>
#include <cstdlib>
#include <utility>

#include "platform/log.h"

namespace platform {

namespace {

QString Path()
{
    return QString::fromStdString(SettingsFilePath());
}

}  // namespace

std::string SettingsFilePath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    if (config != nullptr && config[0] == '/') {
        folder = config;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::string(home != nullptr ? home : "") + "/.config";
    }
    return folder + "/korvana/korvana.conf";
}

Settings LoadSettings()
{
    Settings stored;
    {
        const QSettings file(Path(), QSettings::IniFormat);
        if (file.status() != QSettings::NoError) {
            qCWarning(lcSearch, "the settings file %s cannot be read; using the defaults",
                      SettingsFilePath().c_str());
        } else {
            const QString source = file.value(QStringLiteral("source")).toString();
            if (!source.isEmpty()) {
                stored.source = source.toStdString();
            }
        }
    }
    return Settings::FromEnvironment(std::move(stored));
}

bool StoreSource(const std::string& source)
{
    QSettings file(Path(), QSettings::IniFormat);
    file.setValue(QStringLiteral("source"), QString::fromStdString(source));
    file.sync();
    if (file.status() != QSettings::NoError) {
        qCWarning(lcSearch, "the settings file %s cannot be written", SettingsFilePath().c_str());
        return false;
    }
    return true;
}

}  // namespace platform
