// The yardstick of the start-up bench: the least a Qt Widgets program does
// to put a window of the main window's size on the screen.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Управление ТТР"));
    label.resize(1400, 900);
    label.show();
    return QApplication::exec();
}
