// SPDX-License-Identifier: MIT
#include "shell/search_row.h"

#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringListModel>
#include <utility>

#include "platform/qt_text.h"
#include "search/search_session.h"
#include "shell/filter_popup.h"
#include "shell/fonts.h"
#include "shell/named.h"
#include "shell/status_text.h"
#include "shell/window_place.h"

namespace {

// Builds the main window's search row and keeps it in step with the search session. The
// constructor makes every control as a child of the window, at fixed places, and fills the
// drop-down from m_choices. From then on a row's position in the drop-down is its index in
// m_choices, which ChoiceAt and the placeholder rely on, so ShowSource rebuilds the two together.
// The history list follows the session by signal, while the funnel is painted once per call and
// changes when ShowFilters is called again.
constexpr int kSourceWidth = 190;
constexpr int kSettingsWidth = 26;

/// A funnel, the common sign for filters, in the colour of text; marked with a dot in the
/// highlight's colour while a choice is made, so that a filter never hides videos unseen.
QIcon FunnelIcon(const QColor& colour, const QColor& mark = {})
{
    // A new pixmap holds undefined pixels, so it is filled with transparency before anything is
    // drawn. The funnel's mouth is 13 wide (1.5 to 14.5) and its stem 3 wide (6.5 to 9.5).
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const QPointF funnel[] = {{1.5, 2.5},  {14.5, 2.5}, {9.5, 8.5},
                              {9.5, 14.0}, {6.5, 12.5}, {6.5, 8.5}};
    painter.drawPolygon(funnel, static_cast<int>(std::size(funnel)));
    // A default QColor is not valid, which is how a caller asks for no dot. The dot covers 9 to 16
    // across and 8.5 to 15.5 down, so it just fits the 16 by 16 pixmap.
    if (mark.isValid()) {
        painter.setBrush(mark);
        painter.drawEllipse(QPointF(12.5, 12.0), 3.5, 3.5);
    }
    return QIcon(pixmap);
}

QStringList ListOf(const std::vector<std::string>& texts)
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(texts.size()));
    for (const std::string& text : texts) {
        list.push_back(QString::fromStdString(text));
    }
    return list;
}

}  // namespace

SearchRow::SearchRow(QWidget* window, const UiText& text, const std::string& source,
                     SearchSession& searches)
    : m_window(window), m_searches(searches)
{
    // The source comes first in the search row; the search field gives up the room, and the
    // buttons keep the places the full-width field gives them.
    const int fieldRoom = kMainWidth - 250;
    m_choices = SourceChoices(source, text.language());
    m_source = Named(new QComboBox(window), "sourceChoice", Q(text[Text::AccessibleSource]));
    for (const SourceChoice& choice : m_choices) {
        m_source->addItem(Q(choice.label));
    }
    m_source->setCurrentIndex(ChoiceIndex(m_choices, source));
    m_source->setGeometry(3, 4, kSourceWidth, 22);

    // The settings button sits between the source and the words: it belongs to the source.
    m_settings = Named(new QPushButton(QStringLiteral("\u2699"), window), "settingsButton",
                       Q(text[Text::Settings]));
    m_settings->setGeometry(kSourceWidth + 6, 4, kSettingsWidth, 22);

    // With 190 and 26 for the first two controls the field starts at 226 and ends at fieldRoom +
    // 3. The search button follows at fieldRoom + 6 and ends at fieldRoom + 151, the clear button
    // runs from fieldRoom + 153 to fieldRoom + 248, 2 short of kMainWidth. A change to one width
    // has to be carried through this chain.
    const int fieldX = kSourceWidth + kSettingsWidth + 10;
    m_field = Named(new QLineEdit(window), "searchField", Q(text[Text::AccessibleSearchWords]));
    m_field->setGeometry(fieldX, 5, fieldRoom - fieldX + 3, 20);
    // The order and filters open from the field's end: they belong to its words, and the row
    // keeps its places.
    m_filters = new QAction(Q(text[Text::FiltersButton]), window);
    m_filters->setObjectName(QStringLiteral("filtersAction"));
    ShowFilters(text);
    m_filters->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+F")));
    m_filters->setShortcutContext(Qt::WindowShortcut);
    m_field->addAction(m_filters, QLineEdit::TrailingPosition);
    m_popup = new FilterPopup(text, searches.Filters(), window);
    // The field offers the searches made before, the newest first.
    m_history = new QStringListModel(ListOf(searches.History().Entries()), window);
    // The model is the connection's context, so the connection ends with it. The call reads
    // m_searches through this, so the row must stay alive and in its place while the session can
    // still signal.
    QObject::connect(&searches, &SearchSession::historyChanged, m_history,
                     [this] { m_history->setStringList(ListOf(m_searches.History().Entries())); });
    m_completer = new QCompleter(m_history, window);
    m_completer->setObjectName(QStringLiteral("historyCompleter"));
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setFilterMode(Qt::MatchContains);
    // The entries come newest first, not in alphabetical order. Declared as sorted, they would be
    // searched as a sorted list and matches could be missed.
    m_completer->setModelSorting(QCompleter::UnsortedModel);
    m_field->setCompleter(m_completer);
    // Links take addresses, not words: the empty field says so.
    const auto placeholder = [this, links = Q(text[Text::LinksPlaceholder])](int index) {
        const SourceChoice* choice = ChoiceAt(index);
        m_field->setPlaceholderText(choice != nullptr && choice->source == "links" ? links
                                                                                   : QString());
    };
    // The index was set before the connection below exists, so the first placeholder has to be set
    // by hand.
    placeholder(m_source->currentIndex());
    QObject::connect(m_source, &QComboBox::currentIndexChanged, m_field, placeholder);
    m_search = Named(new QPushButton(Q(text[Text::Search]), window), "searchButton",
                     Q(text[Text::Search]));
    m_search->setGeometry(fieldRoom + 6, 4, 145, 22);
    m_clear = Named(new QPushButton(Q(text[Text::ClearCache]), window), "clearButton",
                    Q(text[Text::ClearCache]));
    m_clear->setGeometry(m_search->width() + fieldRoom + 8, 4, 95, 22);
    for (const auto& [button, tip] :
         {std::pair{m_settings, Text::TipSettings}, std::pair{m_search, Text::TipSearch},
          std::pair{m_clear, Text::TipClearCache}}) {
        button->setAutoDefault(false);
        button->setToolTip(Q(text[tip]));
    }
    for (QWidget* control : std::initializer_list<QWidget*>{m_source, m_field, m_search, m_clear}) {
        control->setFont(KorvanaFont(true));
    }
}

// Gives null for -1, the index of a drop-down with nothing chosen, and for one past the end. The
// pointer leads into m_choices and is good until ShowSource rebuilds that list.
const SourceChoice* SearchRow::ChoiceAt(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_choices.size()) {
        return nullptr;
    }
    return &m_choices[static_cast<std::size_t>(index)];
}

// A source the drop-down does not list is given back as it came, so the caller still has something
// to show.
std::string SearchRow::LabelOf(const std::string& source) const
{
    for (const SourceChoice& choice : m_choices) {
        if (choice.source == source) {
            return choice.label;
        }
    }
    return source;
}

// Reads the filters, abilities and palette as they are now, so it has to be called again after one
// of them changes. Without a choice it passes an invalid colour, and FunnelIcon leaves out the
// dot.
void SearchRow::ShowFilters(const UiText& text)
{
    const QPalette palette = m_window->palette();
    m_filters->setIcon(
        FunnelIcon(palette.color(QPalette::Text),
                   m_searches.Filters().Chosen() ? palette.color(QPalette::Highlight) : QColor()));
    m_filters->setToolTip(
        Q(FiltersToolTip(text, m_searches.Filters(), m_searches.Abilities().shortUpTo)));
}

void SearchRow::ShowSource(const std::string& source, Language language)
{
    // ChoiceIndex gives a position even for a source that is not listed, so the name found there
    // is compared. The test for an empty list comes first, since there would be no element to
    // compare.
    if (m_choices.empty() ||
        m_choices[static_cast<std::size_t>(ChoiceIndex(m_choices, source))].source != source) {
        m_choices = SourceChoices(source, language);
        // Clearing takes the index to -1 and the first item added takes it to 0. Unblocked, both
        // steps would reach the listeners as if the user had chosen another source.
        const QSignalBlocker quiet(m_source);
        m_source->clear();
        for (const SourceChoice& choice : m_choices) {
            m_source->addItem(Q(choice.label));
        }
    }
    m_source->setCurrentIndex(ChoiceIndex(m_choices, source));
}
