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

#include <cerrno>
#include <cstring>

#include "download/downloader_child.h"
#include "follow/follow_rules.h"
#include "platform/files.h"
#include "platform/qt_text.h"
#include "shell/status_text.h"

// Builds the form from a copy of the follow, checks the input when OK is pressed, and gives the
// result back through Chosen and Latest once the dialog is accepted. What may be downloaded is
// kept in the enabled state of the widgets: the constructor sets it from canFetch, the check box
// and the count, and accept, Chosen and Latest read it from there. The text table is held by
// reference and must outlive the dialog; the follow is the dialog's own, so a cancelled dialog
// changes nothing outside.
FollowDialog::FollowDialog(const UiText& text, Follow follow, const std::string& folder,
                           bool canFetch, bool changing, QWidget* parent)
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

    // Entries stand in the order of kDurationTexts, and Chosen casts the index straight back to
    // DurationFilter. An entry inserted or left out here would shift each length after it.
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
    // The offered folder is filled in even when the follow does not fetch, so ticking the box
    // later finds a usable path.
    m_folder = new QLineEdit(Q(m_follow.folder.empty() ? folder : m_follow.folder), this);
    m_folder->setObjectName(QStringLiteral("followFolder"));
    auto* browse = new QPushButton(Q(text[Text::Browse]), this);
    connect(browse, &QPushButton::clicked, this, [this] {
        auto* chooser = new QFileDialog(this, Q(m_text[Text::SelectDirectory]), m_folder->text());
        chooser->setFileMode(QFileDialog::Directory);
        chooser->setOption(QFileDialog::ShowDirsOnly);
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        connect(chooser, &QFileDialog::fileSelected, m_folder, &QLineEdit::setText);
        // Opens without blocking and deletes itself when closed. Cancelling emits no fileSelected,
        // so the typed folder stays.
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
    // A format that is not in the list gives -1 and falls back to the first entry, mp4.
    m_format->setCurrentIndex(std::max(0, m_format->findData(Q(m_follow.format))));
    form->addRow(Q(text[Text::FollowFormat]), m_format);
    m_latest = new QSpinBox(this);
    m_latest->setObjectName(QStringLiteral("followLatest"));
    m_latest->setRange(0, 50);
    form->addRow(Q(text[Text::FollowLatest]), m_latest);
    if (changing) {
        // The hidden box keeps its starting value 0, so Latest asks for no videos when an existing
        // follow is changed.
        form->setRowVisible(m_latest, false);
    }

    // In window mode nothing downloads beside the window: the follow only finds, and says why.
    m_fetch->setEnabled(canFetch);
    m_latest->setEnabled(canFetch);
    if (!canFetch) {
        auto* listOnly = new QLabel(Q(text[Text::FollowListModeOnly]), this);
        listOnly->setObjectName(QStringLiteral("followListModeOnly"));
        listOnly->setTextFormat(Qt::PlainText);
        listOnly->setWordWrap(true);
        form->addRow(listOnly);
    }
    // Where and as what count only when something is to be downloaded.
    const auto offerTarget = [this, browse, canFetch] {
        // A count alone is enough: with the box unticked and 3 latest videos asked for, those
        // three still need a folder and a format.
        const bool wanted = canFetch && (m_fetch->isChecked() || m_latest->value() > 0);
        for (QWidget* part : std::initializer_list<QWidget*>{m_folder, browse, m_format}) {
            part->setEnabled(wanted);
        }
    };
    connect(m_fetch, &QCheckBox::toggled, this, offerTarget);
    connect(m_latest, &QSpinBox::valueChanged, this, offerTarget);
    // The signals report changes only, so the first state has to be set by hand.
    offerTarget();
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("followProblem"));
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    m_problem->hide();
    form->addRow(m_problem);
    // A sentence about what was refused goes once the user changes what it was about.
    for (QLineEdit* field : {m_titleFilter, m_folder}) {
        connect(field, &QLineEdit::textEdited, m_problem, &QLabel::hide);
    }
    connect(m_pattern, &QCheckBox::toggled, m_problem, &QLabel::hide);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &FollowDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

// The trailing slash lets a file name be appended directly: " /srv/videos " becomes
// "/srv/videos/". An empty field stays empty and is not turned into the root folder.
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
    // Returning before QDialog::accept keeps the dialog open with everything the user typed, and
    // the focus goes to the field to correct.
    if (m_pattern->isChecked() && !IsValidPattern(m_titleFilter->text().toStdString())) {
        m_problem->setText(Q(m_text[Text::FollowPatternInvalid]));
        m_problem->show();
        m_titleFilter->setFocus();
        return;
    }
    // A folder no file can be made in is refused now, not found out at the first new video.
    if (m_folder->isEnabled()) {
        const std::string folder = Folder();
        // An empty path is reported as a missing folder without asking the file system; 0 means
        // that the folder can be used.
        const int error = folder.empty() ? ENOENT : platform::FolderWriteError(folder);
        if (error != 0) {
            m_problem->setText(Q(Filled(m_text[Text::FolderUnwritable],
                                        {platform::ShownPath(folder), std::strerror(error)})));
            m_problem->show();
            m_folder->setFocus();
            return;
        }
    }
    QDialog::accept();
}

// Starts from the follow passed in, so what the form does not show, such as its id, words and
// source, comes back unchanged. A blank name keeps the earlier one.
Follow FollowDialog::Chosen() const
{
    Follow follow = m_follow;
    const std::string name = m_name->text().trimmed().toStdString();
    if (!name.empty()) {
        follow.name = name;
    }
    follow.titleFilter = m_titleFilter->text().trimmed().toStdString();
    // An empty filter is stored as no pattern, whatever the check box says.
    follow.titleIsPattern = m_pattern->isChecked() && !follow.titleFilter.empty();
    follow.filters.duration = static_cast<DurationFilter>(m_length->currentIndex());
    follow.format = m_format->currentData().toString().toStdString();
    // The empty folder is the mark of a follow that does not fetch by itself, so the path in the
    // field is dropped when the box is unticked or disabled.
    follow.folder = m_fetch->isChecked() && m_fetch->isEnabled() ? Folder() : std::string();
    return follow;
}

// Folder and format are filled in even for a count of 0, so a caller must look at the count, or at
// the follow's own folder, before it uses them.
FollowList::Latest FollowDialog::Latest() const
{
    return {m_latest->isEnabled() ? m_latest->value() : 0, Folder(),
            m_format->currentData().toString().toStdString()};
}
