// SPDX-License-Identifier: MIT
// A bare Qt window with a five-column tree view, titled "Bare Qt window": what any Qt Widgets
// program pays to start, beside which bench/windows_startup.py puts korvana.exe.
#include <QApplication>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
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
    return QApplication::exec();
}
