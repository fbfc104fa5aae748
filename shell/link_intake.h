// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QWidget;

/// The addresses a start's parameters hand over: those after "--add", and any given as a
/// "korvana:" address (a bookmark's or a browser's "open with"), one a line; nothing when
/// the parameters name none.
std::optional<std::string> LinksOfParameters(const std::vector<std::string>& parameters);

/// The ways addresses reach the main window besides typing them: Ctrl+V while no text field
/// has the focus, a drop on the window or its lists (on the search field the dropped text
/// replaces the words, never joins them), and what a later start hands over. What comes is put
/// in the search field and listed as links; the listing refuses, in the status line, whatever
/// is no address.
class LinkIntake final : public QObject {
    Q_OBJECT
public:
    /// list lists the field's words as links. A drop anywhere on the window comes to the
    /// window itself: of its controls only the field takes drops. While watching() holds,
    /// addresses copied anywhere are listed too, each text once.
    LinkIntake(QWidget* window, QLineEdit* field, std::function<void()> list,
               std::function<bool()> watching = {});

    /// Puts text in the field, its lines and blanks as single blanks, and lists it.
    void Take(const QString& text);
    /// A drop's text, on the search field or elsewhere on the window.
    void Dropped(bool onField, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_field;
    std::function<void()> m_list;
    QString m_lastCopied;
};
