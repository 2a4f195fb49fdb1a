// The yardstick of the start-up bench: the least a Qt Widgets program does
// to put a window of the main window's size on the screen. With --quit it
// ends once the event loop has shown and painted it (startup_cost.sh).
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <cstring>

int main(int argc, char** argv) {
    const bool quit = argc > 1 && std::strcmp(argv[1], "--quit") == 0;
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Управление ТТР"));
    label.resize(1400, 900);
    label.show();
    if (quit) {
        QTimer::singleShot(0, &label, [&label] {
            label.repaint();
            label.close();
        });
    }
    return QApplication::exec();
}
