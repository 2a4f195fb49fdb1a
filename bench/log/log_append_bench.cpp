// What appending one log line costs when the log already holds N lines: the
// log is never trimmed, so the millionth line must cost no more than the
// thousandth. Uses the panels' own log area (QPlainTextEdit as configured by
// the log panel) on the offscreen platform. The earlier lines are added while
// the window is hidden (a hidden area lays nothing out, so filling a million
// lines takes seconds, not minutes); then the window is shown, 2000 lines
// warm it up, and each
// measured line is appended to the visible log, with and without the repaint
// that the event loop does after it.
//
//   QT_QPA_PLATFORM=offscreen ttr_log_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTime>
#include <QWidget>
#include <memory>

#include "ui/message_log.h"
#include "ui/panels.h"

namespace {

// A typical line: a request frame in hex (the emoji makes the layout of a
// line several times dearer: the glyph comes from a fallback font).
QString line(long long i) {
    return ttr::format_log_entry(QTime(12, 34, 56),
                                 QStringLiteral("📤 Отправлена команда: 010400080001B008 #%1").arg(i));
}

struct LogWindow {
    explicit LogWindow(long long existing)
        : panels(&content, {}, {QStringLiteral("COM1")}, QStringLiteral("COM1")), widgets(panels.widgets()) {
        content.resize(1370, 900);
        for (long long i = 0; i < existing; ++i) ttr::append_log_entry(widgets.log_text, line(i));
        content.show();
        QApplication::processEvents();
        // The first lines after showing a log filled while hidden pay a
        // one-time catch-up; in use the log fills while shown.
        for (long long i = 0; i < 2000; ++i) ttr::append_log_entry(widgets.log_text, line(existing + i));
        QApplication::processEvents();
    }
    QWidget content;
    ttr::Rs485Panels panels;
    const ttr::Rs485Widgets& widgets;
};


void append_lines(benchmark::State& state, bool repaint) {
    const long long existing = state.range(0);
    LogWindow window(existing);
    QPlainTextEdit* log = window.widgets.log_text;
    long long i = existing + 2000;
    for (auto _ : state) {
        ttr::append_log_entry(log, line(i++));
        if (repaint) QApplication::processEvents();
    }
    state.counters["lines_before"] = static_cast<double>(existing);
}

void BM_AppendLine(benchmark::State& state) { append_lines(state, false); }
void BM_AppendLineAndRepaint(benchmark::State& state) { append_lines(state, true); }

BENCHMARK(BM_AppendLine)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_AppendLineAndRepaint)->Arg(1000)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
