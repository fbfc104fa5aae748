// SPDX-License-Identifier: MIT
#pragma once
// The yardstick window of the start-up benchmarks: what any Qt Widgets program with a list
// shows, a five-column tree view filling an 800x600 window.

#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>

inline void FillBareWindow(QWidget& window)
{
    auto* layout = new QVBoxLayout(&window);
    auto* view = new QTreeView(&window);
    auto* model = new QStandardItemModel(0, 5, view);
    model->setHorizontalHeaderLabels({QStringLiteral("Title"), QStringLiteral("Type"),
                                      QStringLiteral("Duration"), QStringLiteral("Rating"),
                                      QStringLiteral("Date Added")});
    view->setModel(model);
    view->setRootIsDecorated(false);
    layout->addWidget(view);
    window.resize(800, 600);
}
