// SPDX-License-Identifier: MIT
#include "shell/link_intake.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "search/links.h"

namespace {

/// What a drop or the clipboard holds: its addresses (a browser drags a link as one), else
/// its text.
QString TextOf(const QMimeData* data)
{
    if (data == nullptr) {
        return {};
    }
    if (data->hasUrls()) {
        QStringList addresses;
        for (const QUrl& url : data->urls()) {
            addresses.append(url.toString());
        }
        return addresses.join(QLatin1Char('\n'));
    }
    return data->hasText() ? data->text() : QString();
}

}  // namespace

std::optional<std::string> LinksOfParameters(const std::vector<std::string>& parameters)
{
    std::string links;
    bool adding = false;
    for (const std::string& parameter : parameters) {
        if (parameter == "--add") {
            adding = true;
        } else if (adding ||
                   QString::fromStdString(parameter.substr(0, 8))
                           .compare(QLatin1String("korvana:"), Qt::CaseInsensitive) == 0) {
            links.append(links.empty() ? "" : "\n").append(parameter);
        }
    }
    if (!adding && links.empty()) {
        return std::nullopt;
    }
    return links;
}

LinkIntake::LinkIntake(QWidget* window, QLineEdit* field, std::function<void()> list,
                       std::function<bool()> watching)
    : QObject(window), m_field(field), m_list(std::move(list))
{
    // Only what is addresses and nothing else, and only once: copying words, or the same
    // address again, lists nothing.
    connect(
        QApplication::clipboard(), &QClipboard::dataChanged, this,
        [this, watching = std::move(watching)] {
            const QString text = TextOf(QApplication::clipboard()->mimeData());
            if (watching && watching() && text != m_lastCopied && OnlyLinks(text.toStdString())) {
                m_lastCopied = text;
                Take(text);
            }
        });
    // A text field takes its own Ctrl+V first: the window's comes only where none has the focus.
    auto* paste = new QAction(window);
    paste->setObjectName(QStringLiteral("pasteLinksAction"));
    paste->setShortcut(QKeySequence::Paste);
    paste->setShortcutContext(Qt::WindowShortcut);
    window->addAction(paste);
    connect(paste, &QAction::triggered, this,
            [this] { Take(TextOf(QApplication::clipboard()->mimeData())); });
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    field->installEventFilter(this);
}

void LinkIntake::Take(const QString& text)
{
    m_field->setText(text.simplified());
    m_list();
}

bool LinkIntake::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!TextOf(drag->mimeData()).isEmpty()) {
            drag->acceptProposedAction();
            return true;
        }
        return false;
    }
    if (event->type() != QEvent::Drop) {
        return QObject::eventFilter(watched, event);
    }
    auto* drop = static_cast<QDropEvent*>(event);
    const QString text = TextOf(drop->mimeData());
    if (text.isEmpty()) {
        return false;
    }
    drop->acceptProposedAction();
    Dropped(watched == m_field, text);
    return true;
}

void LinkIntake::Dropped(bool onField, const QString& text)
{
    if (onField && !OnlyLinks(text.toStdString())) {
        // Words dropped on the field are the field's words; only addresses are listed at once.
        m_field->setText(text.simplified());
        return;
    }
    Take(text);
}
