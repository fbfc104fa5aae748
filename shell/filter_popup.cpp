// SPDX-License-Identifier: MIT
#include "shell/filter_popup.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <algorithm>
#include <span>

#include "shell/status_text.h"

namespace {

// Builds the popup's three drop-downs and converts between what they show and a SearchFilters
// value. The duration and published boxes keep one entry per enumeration value, so their index is
// the value; the order box is refilled by Offer with just the orders a source can give, so its
// value is read from the item data instead. A pick by the user leaves through changed, carrying
// all three choices as Filters reads them. Show and Offer set the boxes from outside and emit
// nothing.
QComboBox* Choice(const UiText& text, Text name, std::span<const Text> entries, int current,
                  const char* objectName, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(objectName));
    box->setAccessibleName(QString::fromStdString(text[name]));
    for (const Text entry : entries) {
        box->addItem(QString::fromStdString(text[entry]));
    }
    box->setCurrentIndex(current);
    for (int i = 0; i < box->count(); ++i) {
        box->setItemData(i, i);  // the choice's place in its enumeration, whatever is offered
    }
    return box;
}

}  // namespace

FilterPopup::FilterPopup(const UiText& text, const SearchFilters& filters, QWidget* parent)
    : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("filterPopup"));
    setAccessibleName(QString::fromStdString(text[Text::FiltersButton]));
    setFrameShape(QFrame::StyledPanel);
    m_order = Choice(text, Text::OrderBy, kOrderTexts, static_cast<int>(filters.order),
                     "orderChoice", this);
    m_duration = Choice(text, Text::FilterDuration, kDurationTexts,
                        static_cast<int>(filters.duration), "durationChoice", this);
    m_published = Choice(text, Text::FilterPublished, kPublishedTexts,
                         static_cast<int>(filters.published), "publishedChoice", this);
    // Needs all three boxes to exist, since Offer reads the current choice through Filters before
    // it refills the order box.
    Offer(text, SearchAbilities{});
    auto* form = new QFormLayout(this);
    for (const auto& [name, box] :
         {std::pair{Text::OrderBy, m_order}, std::pair{Text::FilterDuration, m_duration},
          std::pair{Text::FilterPublished, m_published}}) {
        auto* label = new QLabel(QString::fromStdString(text[name]) + QLatin1Char(':'), this);
        label->setTextFormat(Qt::PlainText);
        label->setBuddy(box);
        form->addRow(label, box);
        connect(box, &QComboBox::activated, this, [this] { Q_EMIT changed(Filters()); });
    }
}

// An empty box has index -1 and no data; the clamps turn that, and a value past the end, into a
// valid enumerator.
SearchFilters FilterPopup::Filters() const
{
    SearchFilters filters;
    filters.order =
        static_cast<SearchOrder>(std::clamp(m_order->currentData().toInt(), 0, kSearchOrders - 1));
    filters.duration = static_cast<DurationFilter>(
        std::clamp(m_duration->currentIndex(), 0, kDurationFilters - 1));
    filters.published = static_cast<PublishedFilter>(
        std::clamp(m_published->currentIndex(), 0, kPublishedFilters - 1));
    return filters;
}

void FilterPopup::Show(const SearchFilters& filters)
{
    // Only the user's choice is news: activated, not a changed index, reports it.
    ShowOrder(filters.order);
    m_duration->setCurrentIndex(static_cast<int>(filters.duration));
    m_published->setCurrentIndex(static_cast<int>(filters.published));
}

// findData gives -1 for an order that is not offered; the first entry is then shown.
void FilterPopup::ShowOrder(SearchOrder order)
{
    m_order->setCurrentIndex(std::max(0, m_order->findData(static_cast<int>(order))));
}

void FilterPopup::Offer(const UiText& text, const SearchAbilities& source)
{
    // Read before clear, which loses the choice. If a source offers orders 0 and 2, the second
    // entry has index 1 but data 2, and Filters still returns order 2.
    const SearchOrder shown = Filters().order;
    m_order->clear();
    for (int i = 0; i < kSearchOrders; ++i) {
        if (Offers(source, static_cast<SearchOrder>(i))) {
            m_order->addItem(QString::fromStdString(text[kOrderTexts[static_cast<std::size_t>(i)]]),
                             i);
        }
    }
    ShowOrder(shown);
    // These two texts depend on the source's shortUpTo. Changing the text in place keeps the
    // index, so the chosen duration stays.
    for (const DurationFilter duration : {DurationFilter::Short, DurationFilter::Medium}) {
        m_duration->setItemText(static_cast<int>(duration), QString::fromStdString(DurationText(
                                                                text, duration, source.shortUpTo)));
    }
}

void FilterPopup::OpenAt(const QPoint& global)
{
    adjustSize();
    move(global);
    show();
    m_order->setFocus(Qt::PopupFocusReason);
}
