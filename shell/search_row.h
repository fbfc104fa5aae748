// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "shell/source_choice.h"

class FilterPopup;
class QAction;
class QComboBox;
class QCompleter;
class QLineEdit;
class QPushButton;
class QStringListModel;
class QWidget;
class SearchSession;
class UiText;

/// The main window's search row: the source drop-down, the settings button, the words with the
/// order and filters at the field's end and the searches made before below it, and the search
/// and clear buttons. Its controls are the window's, which connects them to its commands.
class SearchRow final {
public:
    SearchRow(QWidget* window, const UiText& text, const std::string& source,
              SearchSession& searches);

    QComboBox* Source() const { return m_source; }
    QPushButton* SettingsButton() const { return m_settings; }
    QLineEdit* Field() const { return m_field; }
    QAction* FiltersAction() const { return m_filters; }
    FilterPopup* Popup() const { return m_popup; }
    QCompleter* Completer() const { return m_completer; }
    QPushButton* SearchButton() const { return m_search; }
    QPushButton* ClearButton() const { return m_clear; }

    /// The source at a position of the drop-down, or none.
    const SourceChoice* ChoiceAt(int index) const;
    /// The source's name as the drop-down shows it.
    std::string LabelOf(const std::string& source) const;
    /// Shows source as the one chosen, offering it first when the drop-down has it not.
    void ShowSource(const std::string& source, Language language);
    /// The funnel's mark and tool tip for the choices made.
    void ShowFilters(const UiText& text);

private:
    QWidget* m_window;
    SearchSession& m_searches;
    std::vector<SourceChoice> m_choices;
    QComboBox* m_source = nullptr;
    QPushButton* m_settings = nullptr;
    QLineEdit* m_field = nullptr;
    QAction* m_filters = nullptr;
    FilterPopup* m_popup = nullptr;
    QStringListModel* m_history = nullptr;
    QCompleter* m_completer = nullptr;
    QPushButton* m_search = nullptr;
    QPushButton* m_clear = nullptr;
};
