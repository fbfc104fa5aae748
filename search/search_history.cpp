// SPDX-License-Identifier: MIT
#include "search/search_history.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

#include "platform/log.h"

// Keeps recent search words in memory, newest first, and carries them to and from a text file. Add
// and FromText each keep the list free of duplicates and within kKept, while Load and Save wrap
// FromText and ToText in file access. ToText escapes nothing and FromText splits at line feeds, so
// Add must replace line breaks first. Add does not write the file; a change lasts only once Save
// is called.
void SearchHistory::Add(std::string words)
{
    std::replace(words.begin(), words.end(), '\n', ' ');
    std::replace(words.begin(), words.end(), '\r', ' ');
    if (words.find_first_not_of(" \t") == std::string::npos) {
        return;
    }
    // Erasing before inserting moves a repeated search to the front without pushing out the
    // oldest: 50 entries stay 50.
    std::erase(m_entries, words);
    m_entries.insert(m_entries.begin(), std::move(words));
    if (m_entries.size() > kKept) {
        m_entries.resize(kKept);
    }
}

std::string SearchHistory::ToText() const
{
    std::string text;
    for (const std::string& words : m_entries) {
        text += words;
        text += '\n';
    }
    return text;
}

SearchHistory SearchHistory::FromText(std::string_view text)
{
    SearchHistory history;
    while (!text.empty() && history.m_entries.size() < kKept) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Without this, a file with CR LF line ends would give words that never equal the ones Add
        // stores, and repeats would pile up.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::string words(line);
        if (!words.empty() && std::find(history.m_entries.begin(), history.m_entries.end(),
                                        words) == history.m_entries.end()) {
            history.m_entries.push_back(words);
        }
    }
    return history;
}

SearchHistory SearchHistory::Load(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.read(static_cast<qint64>(kMaxFileBytes));
    return FromText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

bool SearchHistory::Save(const std::string& path) const
{
    const QString name = QString::fromStdString(path);
    QDir().mkpath(QFileInfo(name).absolutePath());
    QSaveFile file(name);
    const std::string text = ToText();
    // The tests run in order, so a failed open or a short write skips commit, and QSaveFile then
    // drops its temporary file and leaves the old history in place.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.commit()) {
        qCWarning(lcSearch, "the search history cannot be written to %s", path.c_str());
        return false;
    }
    return true;
}

std::string SearchHistoryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() +
           "/korvana/search-history";
}
