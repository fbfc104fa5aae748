// SPDX-License-Identifier: MIT
#include "shell/follow_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "download/downloader_child.h"
#include "follow/follow_rules.h"
#include "shell/status_text.h"

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

FollowDialog::FollowDialog(const UiText& text, Follow follow, const std::string& folder,
                           bool canFetch, QWidget* parent)
    : QDialog(parent), m_text(text), m_follow(std::move(follow))
{
    setObjectName(QStringLiteral("followDialog"));
    setWindowTitle(Q(text[Text::FollowDialogTitle] + ": " + m_follow.name));
    auto* form = new QFormLayout(this);
    m_name = new QLineEdit(Q(m_follow.name), this);
    m_name->setObjectName(QStringLiteral("followName"));
    m_name->setMaxLength(200);
    form->addRow(Q(text[Text::FollowName]), m_name);

    m_titleFilter = new QLineEdit(Q(m_follow.titleFilter), this);
    m_titleFilter->setObjectName(QStringLiteral("followTitleFilter"));
    m_titleFilter->setMaxLength(500);
    m_pattern = new QCheckBox(Q(text[Text::FollowPattern]), this);
    m_pattern->setObjectName(QStringLiteral("followPattern"));
    m_pattern->setChecked(m_follow.titleIsPattern);
    auto* title = new QHBoxLayout;
    title->addWidget(m_titleFilter, 1);
    title->addWidget(m_pattern);
    form->addRow(Q(text[Text::FollowTitleFilter]), title);

    m_length = new QComboBox(this);
    m_length->setObjectName(QStringLiteral("followLength"));
    for (const Text entry : kDurationTexts) {
        m_length->addItem(Q(text[entry]));
    }
    m_length->setCurrentIndex(static_cast<int>(m_follow.filters.duration));
    form->addRow(Q(text[Text::FollowLength]), m_length);

    m_fetch = new QCheckBox(Q(text[Text::FollowFetch]), this);
    m_fetch->setObjectName(QStringLiteral("followFetch"));
    m_fetch->setChecked(!m_follow.folder.empty());
    form->addRow(QString(), m_fetch);
    m_folder = new QLineEdit(Q(m_follow.folder.empty() ? folder : m_follow.folder), this);
    m_folder->setObjectName(QStringLiteral("followFolder"));
    auto* browse = new QPushButton(Q(text[Text::Browse]), this);
    connect(browse, &QPushButton::clicked, this, [this] {
        auto* chooser = new QFileDialog(this, Q(m_text[Text::SelectDirectory]), m_folder->text());
        chooser->setFileMode(QFileDialog::Directory);
        chooser->setOption(QFileDialog::ShowDirsOnly);
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        connect(chooser, &QFileDialog::fileSelected, m_folder, &QLineEdit::setText);
        chooser->open();
    });
    auto* where = new QHBoxLayout;
    where->addWidget(m_folder, 1);
    where->addWidget(browse);
    form->addRow(Q(text[Text::FollowFolder]), where);
    m_format = new QComboBox(this);
    m_format->setObjectName(QStringLiteral("followFormat"));
    m_format->addItem(QString::fromLatin1(fixed_text::kDownloadMp4), QStringLiteral("mp4"));
    m_format->addItem(QString::fromLatin1(fixed_text::kDownloadFlv), QStringLiteral("flv"));
    m_format->addItem(Q(text[Text::AudioMp3]), QStringLiteral("mp3"));
    m_format->addItem(Q(text[Text::AudioOriginal]), QStringLiteral("audio"));
    m_format->setCurrentIndex(std::max(0, m_format->findData(Q(m_follow.format))));
    form->addRow(Q(text[Text::FollowFormat]), m_format);
    m_latest = new QSpinBox(this);
    m_latest->setObjectName(QStringLiteral("followLatest"));
    m_latest->setRange(0, 50);
    form->addRow(Q(text[Text::FollowLatest]), m_latest);

    // In window mode nothing downloads beside the window: the follow only finds.
    for (QWidget* part :
         std::initializer_list<QWidget*>{m_fetch, m_folder, browse, m_format, m_latest}) {
        part->setEnabled(canFetch);
    }
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("followProblem"));
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    m_problem->hide();
    form->addRow(m_problem);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &FollowDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

std::string FollowDialog::Folder() const
{
    std::string folder = m_folder->text().trimmed().toStdString();
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

void FollowDialog::accept()
{
    if (m_pattern->isChecked() && !IsValidPattern(m_titleFilter->text().toStdString())) {
        m_problem->setText(Q(m_text[Text::FollowPatternInvalid]));
        m_problem->show();
        m_titleFilter->setFocus();
        return;
    }
    QDialog::accept();
}

Follow FollowDialog::Chosen() const
{
    Follow follow = m_follow;
    const std::string name = m_name->text().trimmed().toStdString();
    if (!name.empty()) {
        follow.name = name;
    }
    follow.titleFilter = m_titleFilter->text().trimmed().toStdString();
    follow.titleIsPattern = m_pattern->isChecked() && !follow.titleFilter.empty();
    follow.filters.duration = static_cast<DurationFilter>(m_length->currentIndex());
    follow.format = m_format->currentData().toString().toStdString();
    follow.folder = m_fetch->isChecked() && m_fetch->isEnabled() ? Folder() : std::string();
    return follow;
}

FollowList::Latest FollowDialog::Latest() const
{
    return {m_latest->isEnabled() ? m_latest->value() : 0, Folder(),
            m_format->currentData().toString().toStdString()};
}
