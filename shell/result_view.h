// SPDX-License-Identifier: MIT
#pragma once

#include <QStyledItemDelegate>
#include <QTreeView>

/// Draws the rows a model marks new to a followed search (kFreshRole) apart from the others,
/// which the result list draws bold already: bold in the link colour, a star for their icon.
class FreshBoldDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

/// The result list's view: full rows, several at once, the selection shown also without
/// focus. It asks for the item menu on the mouse's right button, the Menu key and Shift+F10,
/// tells of left double clicks anywhere in it, and shows a title in full where its cell cuts
/// it.
class ResultView final : public QTreeView {
    Q_OBJECT
public:
    explicit ResultView(QWidget* parent);
    /// The columns' widths for a list this wide, the title taking what the window gains, the
    /// ID column hidden; sortable by a click on a header.
    void ArrangeColumns(int width);

Q_SIGNALS:
    /// The item menu is asked for at this point of the screen.
    void menuRequested(const QPoint& global);
    /// A left double click, on a row or not.
    void leftDoubleClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
};
