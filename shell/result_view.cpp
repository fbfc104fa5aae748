// SPDX-License-Identifier: MIT
#include "shell/result_view.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "search/list_sorting.h"
#include "search/result_model.h"
#include "shell/download_panel.h"

// Sets up and runs the result list: column widths, the look of fresh rows, the requests for the
// item menu and the title's tool tip. The constructor installs the delegate, which changes each
// cell's style option just before it is drawn. Mouse and keyboard input is either turned into
// signals for the owner or passed on to QTreeView. ArrangeColumns relies on the minimum section
// size of 0 set by the constructor.
void ResultView::ArrangeColumns(int width)
{
    // Whole-number shares: a width of 800 gives 320, 100, 114, 100, 133 and 1. The loop reads one
    // entry per column, so a new column needs its own entry here.
    const int widths[] = {width * 4 / 10, width / 8, width / 7, width / 8, width / 6, 1};
    for (int c = 0; c < column::Count; ++c) {
        setColumnWidth(c, widths[c]);
    }
    // The ID column: width 0, never widened; its cells stay readable.
    header()->setSectionResizeMode(column::Id, QHeaderView::Fixed);
    header()->resizeSection(column::Id, 0);
    header()->hideSection(column::Id);
    StretchTitle(this);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
}

void FreshBoldDelegate::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const
{
    // The base call fills in font, palette and icon from the model, so the changes below must come
    // after it.
    QStyledItemDelegate::initStyleOption(option, index);
    if (!index.data(kFreshRole).toBool()) {
        return;
    }
    option->font.setBold(true);
    option->palette.setColor(QPalette::Text, option->palette.color(QPalette::Link));
    // Only cells that already have an icon get the star, so the other columns keep their text in
    // place.
    if ((option->features & QStyleOptionViewItem::HasDecoration) != 0) {
        // Drawn once, at the first fresh row, and shared by all later calls.
        static const QIcon star = [] {
            QPixmap pixmap(32, 32);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            QFont font = painter.font();
            font.setPixelSize(30);
            painter.setFont(font);
            painter.setPen(QColor(0xe0, 0xa0, 0x00));
            painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("\u2605"));
            return QIcon(pixmap);
        }();
        option->icon = star;
    }
}

ResultView::ResultView(QWidget* parent) : QTreeView(parent)
{
    // A view doesn't own its delegate; the parent given here deletes it.
    setItemDelegate(new FreshBoldDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The view never sorts by itself; a header click is only signalled.
    setSortingEnabled(false);
    header()->setStretchLastSection(false);
    header()->setMinimumSectionSize(0);
    header()->setSectionsMovable(false);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { Q_EMIT menuRequested(viewport()->mapToGlobal(at)); });
}

void ResultView::keyPressEvent(QKeyEvent* event)
{
    // Some platforms deliver these only as keys: the menu opens at the current row.
    const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
    if (event->key() == Qt::Key_Menu || shiftF10) {
        // Without a current row the rectangle is invalid and the menu opens at (20, 10) in the
        // viewport.
        const QRect row = visualRect(currentIndex());
        const QPoint at =
            row.isValid() ? QPoint(row.left() + 20, row.center().y()) : QPoint(20, 10);
        Q_EMIT menuRequested(viewport()->mapToGlobal(at));
        return;
    }
    QTreeView::keyPressEvent(event);
}

void ResultView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) {
        Q_EMIT leftDoubleClicked();
    }
}

bool ResultView::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip) {
        return QTreeView::viewportEvent(event);
    }
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    const auto* results = dynamic_cast<const ResultModel*>(model());
    // The cast gives null for any other model, a proxy included, so index.row() below is the
    // record's own row.
    if (!index.isValid() || index.column() != column::Title || results == nullptr) {
        QToolTip::hideText();
        return true;
    }
    const QString full =
        QString::fromUtf8(results->Record(index.row()).title.data(),
                          static_cast<qsizetype>(results->Record(index.row()).title.size()));
    const QString shown = index.data().toString();
    const QRect cell = visualRect(index);
    // A 320 pixel cell with a 16 pixel icon leaves 292 for the text.
    const int room = cell.width() - iconSize().width() - 12;
    // Where a video downloaded before was saved.
    const QString saved = index.data(Qt::ToolTipRole).toString();
    // The first test catches text the model itself changed or shortened, the second text too wide
    // for the cell.
    const bool cut = full != shown || fontMetrics().horizontalAdvance(shown) > room;
    if (!cut && saved.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    // A service's words: shown as text, never as markup.
    QString tip = cut ? full.toHtmlEscaped() : QString();
    if (!saved.isEmpty()) {
        tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + saved.toHtmlEscaped();
    }
    // pre-wrap keeps the line break between title and saved place; the tip goes once the mouse
    // leaves the cell.
    QToolTip::showText(help->globalPos(),
                       QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(tip),
                       viewport(), cell);
    return true;
}
