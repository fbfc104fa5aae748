// SPDX-License-Identifier: MIT
#include "shell/download_menu.h"

#include <QMenu>
#include <tuple>

#include "platform/qt_text.h"
#include "shell/ui_text.h"

// Builds a submenu from a small table of formats, ties each entry to the caller's download
// callback, and asks listMode anew whenever the menu is about to open, so that the audio entries
// come and go without the menu being built again.
QMenu* AddDownloadMenu(QMenu* parent, const UiText& text,
                       const std::function<void(DownloadFormat)>& download,
                       std::function<bool()> listMode)
{
    QMenu* menu = parent->addMenu(QString::fromLatin1(fixed_text::kDownloadAs));
    QList<QAction*> audio;
    for (const auto& [caption, name, format] :
         {std::tuple{QString::fromLatin1(fixed_text::kDownloadFlv), "downloadFlvAction",
                     DownloadFormat::Flv},
          std::tuple{QString::fromLatin1(fixed_text::kDownloadMp4), "downloadMp4Action",
                     DownloadFormat::Mp4},
          std::tuple{Q(text[Text::AudioMp3]), "downloadMp3Action", DownloadFormat::Mp3},
          std::tuple{Q(text[Text::AudioOriginal]), "downloadAudioAction", DownloadFormat::Audio}}) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        // The lambda outlives the loop, so it holds its own copies of the callback and the format.
        QObject::connect(action, &QAction::triggered, menu,
                         [download, format = format] { download(format); });
        if (IsAudio(format)) {
            audio.push_back(action);
        }
    }
    const auto showAudio = [audio, listMode = std::move(listMode)] {
        for (QAction* action : audio) {
            action->setVisible(listMode());
        }
    };
    // Run once by hand as well, so the entries are right before the menu first opens.
    showAudio();
    QObject::connect(menu, &QMenu::aboutToShow, menu, showAudio);
    return menu;
}
