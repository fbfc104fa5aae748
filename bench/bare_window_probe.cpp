// SPDX-License-Identifier: MIT
// The yardstick for Korvana's start-up: a bare Qt window with a five-column tree view,
// drawn once. bench/startup.py runs it beside startup_probe.
#include <QApplication>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>

#include "bench/first_paint.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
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
    window.show();
    ReportWhenDrawn();
    return 0;
}
