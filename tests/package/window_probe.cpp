// Tells on standard error what the program's window shows, without changing
// the program: Qt loads this plugin into any Qt program started with
//   QT_PLUGIN_PATH=<build>/probe-plugins QT_QPA_GENERIC_PLUGINS=ttrwindowprobe
// Once a top-level window is visible, its log area holds a line and none of
// its drop-downs is empty (the port list arrives a moment after the window,
// from a worker), it prints
//   probe: window <title>
//   probe: lists <every item of every drop-down, separated by " | ">
//   probe: log <the log's first line>
// and watches no more.
#include <QApplication>
#include <QComboBox>
#include <QGenericPlugin>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

class WindowProbe : public QObject {
public:
    WindowProbe() {
        connect(&timer_, &QTimer::timeout, this, &WindowProbe::look);
        timer_.start(50);
    }

private:
    void look() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || window->windowTitle().isEmpty()) continue;
            QString first_line;
            for (const auto* log : window->findChildren<QPlainTextEdit*>()) {
                const QString text = log->toPlainText();
                if (!text.isEmpty()) first_line = text.section(QLatin1Char('\n'), 0, 0);
            }
            if (first_line.isEmpty()) continue;
            QStringList items;
            bool all_filled = true;
            for (const auto* combo : window->findChildren<QComboBox*>()) {
                all_filled = all_filled && combo->count() > 0;
                for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
            }
            if (!all_filled) continue;
            say(QStringLiteral("window ") + window->windowTitle());
            say(QStringLiteral("lists ") + items.join(QStringLiteral(" | ")));
            say(QStringLiteral("log ") + first_line);
            timer_.stop();
            return;
        }
    }
    static void say(const QString& line) {
        std::fprintf(stderr, "probe: %s\n", line.toUtf8().constData());
        std::fflush(stderr);
    }
    QTimer timer_;
};

}  // namespace

class WindowProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "window_probe.json")
public:
    QObject* create(const QString&, const QString&) override { return new WindowProbe; }
};

#include "window_probe.moc"
