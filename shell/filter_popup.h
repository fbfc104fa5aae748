// SPDX-License-Identifier: MIT
#pragma once

#include <QFrame>

#include "search/search_filters.h"
#include "shell/ui_text.h"

class QComboBox;

/// The order and filters of the next search: three drop-downs in a small popup that opens
/// below the search field and closes on a click elsewhere or Escape.
class FilterPopup final : public QFrame {
    Q_OBJECT
public:
    FilterPopup(const UiText& text, const SearchFilters& filters, QWidget* parent);

    SearchFilters Filters() const;
    /// Shows these choices (chosen elsewhere), telling nobody.
    void Show(const SearchFilters& filters);
    /// Offers the orders the source can give and names its own lengths; an order it cannot give
    /// shows as its own (Show tells which is chosen).
    void Offer(const UiText& text, const SearchAbilities& source);
    /// Opens the popup with its top left corner at a global position.
    void OpenAt(const QPoint& global);

Q_SIGNALS:
    /// The user chose another order or filter.
    void changed(const SearchFilters& filters);

private:
    void ShowOrder(SearchOrder order);

    QComboBox* m_order = nullptr;
    QComboBox* m_duration = nullptr;
    QComboBox* m_published = nullptr;
};
