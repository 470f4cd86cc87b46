// The application's entry: opens the database, builds the model and shows the main window.

#include "app/kit/Palette.h"
#include "app/model/AppModel.h"
#include "app/views/shell/MainWindow.h"
#include "store/PortfolioStore.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brackenwright"));
    QApplication::setOrganizationName(QStringLiteral("Brackenwright"));
    bw::kit::installLook(application);

    std::shared_ptr<bw::PortfolioStore> store;
    try {
        store = bw::PortfolioStore::openDefault();
    } catch (const std::exception& error) {
        QMainWindow window;
        window.setWindowTitle(QStringLiteral("Brackenwright"));
        window.resize(1100, 720);
        auto* message = new QLabel(QStringLiteral("Brackenwright can't open its database\n\n") +
                                   QString::fromStdString(error.what()) +
                                   QStringLiteral("\n\nQuit and open the app again."));
        message->setTextFormat(Qt::PlainText);
        message->setAlignment(Qt::AlignCenter);
        window.setCentralWidget(message);
        window.show();
        return QApplication::exec();
    }

    bw::AppModel model(store);
    bw::MainWindow window(model);
    window.show();
    QCoro::Task<void> starting = model.start();
    return QApplication::exec();
}
