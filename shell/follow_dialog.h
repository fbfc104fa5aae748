// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

#include "follow/follow_list.h"
#include "shell/ui_text.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

/// Asks how a search is followed: its name, which titles and lengths count as new, whether
/// its new videos are downloaded by themselves (where, as what), and how many of the latest
/// are fetched at once. A regular expression that does not compile is refused here.
class FollowDialog final : public QDialog {
    Q_OBJECT
public:
    /// follow is what it asks (words, source, filters) with the name offered; folder the one
    /// offered for downloads.
    /// canFetch: whether downloads run by themselves here (list mode); else that part is off.
    /// A follow that is changed (changing) fetches no latest: that is for a new one.
    FollowDialog(const UiText& text, Follow follow, const std::string& folder, bool canFetch,
                 bool changing, QWidget* parent);
    /// The follow as chosen; folder empty when it does not fetch by itself.
    Follow Chosen() const;
    FollowList::Latest Latest() const;
    /// Refuses a title filter that is no regular expression; else takes the choice.
    void accept() override;

private:
    std::string Folder() const;

    const UiText& m_text;
    Follow m_follow;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_titleFilter = nullptr;
    QCheckBox* m_pattern = nullptr;
    QComboBox* m_length = nullptr;
    QCheckBox* m_fetch = nullptr;
    QLineEdit* m_folder = nullptr;
    QComboBox* m_format = nullptr;
    QSpinBox* m_latest = nullptr;
    QLabel* m_problem = nullptr;
};
