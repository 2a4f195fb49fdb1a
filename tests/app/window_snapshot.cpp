// Renders the main window as it looks right after start into a PNG:
//   QT_QPA_PLATFORM=offscreen ttr-window-snapshot docs/screenshot.png [--port PATH]...
// On a smaller screen (Xvfb -screen 0 1366x768x24, then QT_QPA_PLATFORM=xcb)
// the window opens at the screen's work area.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <iostream>

#include "app/program.h"
#include "link/ports.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: ttr-window-snapshot OUT.png [--port PATH]...\n";
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    argv[1] = argv[0];
    const auto line = ttr::parse_command_line(argc - 1, argv + 1);
    if (!line || line->action != ttr::CommandLine::Action::run) {
        std::cerr << ttr::usage_text();
        return 2;
    }
    ttr::set_extra_ports(line->ports);
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    ttr::DeviceManagerApp window;
    ttr::show_main_window(window.window().root);
    QTimer::singleShot(300, [&] {
        const bool ok = window.window().root->grab().save(out);
        std::cout << (ok ? "saved " : "failed ") << out.toStdString() << std::endl;
        QApplication::exit(ok ? 0 : 1);
    });
    return QApplication::exec();
}
