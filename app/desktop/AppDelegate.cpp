#include "app/desktop/AppDelegate.h"

#include "app/desktop/Autostart.h"

#include <QApplication>
#include <QWidget>

namespace bw {

AppDelegate::AppDelegate(const QStringList& arguments, bool hasTray)
    : launchedAtLogin_(arguments.mid(1).contains(QString::fromUtf8(loginArgument.data(),
                                                                    static_cast<qsizetype>(loginArgument.size())))),
      hasTray_(hasTray) {}

void AppDelegate::launch(QApplication& application, QWidget& mainWindow) const {
    application.setQuitOnLastWindowClosed(quitsWithLastWindow());
    if (showsWindowAtStart()) mainWindow.show();
}

} // namespace bw
