// The application's entry: the look, then the application, which opens the database and shows the window.

#include "app/desktop/ApplicationEntry.h"
#include "app/kit/Palette.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brackenwright"));
    QApplication::setOrganizationName(QStringLiteral("Brackenwright"));
    QApplication::setDesktopFileName(QStringLiteral("brackenwright"));
    bw::kit::installLook(application);
    return bw::runBrackenwright(application);
}
