// A week of polling, accelerated: what two million log lines cost the
// program. The whole window (offscreen, shown) takes the lines of a real
// polling pass through its real log path: a worker thread calls log(), which
// posts each append to the GUI thread. The worker writes one pass at a time
// and waits until the GUI thread has run it, so the lines come as fast as the
// GUI thread takes them, with the event loop (and its repaint) between passes.
//
// Prints:
//  * resident memory at line counts up to the end, and its growth per line;
//  * the GUI thread's CPU time per line over three spans of 1000 lines at
//    the start (lines 1000 to 4000) and three at the end of the stream
//    (append, queue and repaint: all the GUI thread does for the stream);
//  * one line logged on the GUI thread plus the repaint, at 4000 lines and
//    at the end: five rounds of 200 lines each, the median of each round
//    (the lowest is the least disturbed by a busy machine);
//  * the time "Сохранить лог" takes to write every line, and a check that the
//    file holds every line in order.
//
//   QT_QPA_PLATFORM=offscreen ttr_log_week_bench [lines]   (default 2000000)
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/device_manager_app.h"
#include "support/bench_window.h"
#include "device_simulator.h"
#include "link/ports.h"
#include "support/stats.h"
#include "poll/poller.h"
#include "ui/message_log.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double resident_mib() {
    std::ifstream statm("/proc/self/statm");
    long long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// CPU time of the calling thread, in seconds.
double thread_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void pump_until(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// Pauses return at once and take no time on the worker's clock, so a pass
// leaves the whole interval to wait; that wait holds the worker until
// release().
class OnePassSleeper final : public ttr::Sleeper {
public:
    Clock::time_point now() override { return Clock::time_point{}; }
    void sleep_for(Clock::duration duration) override {
        if (duration == 200ms) return;
        std::unique_lock lock(mutex_);
        waiting_ = true;
        changed_.wait(lock, [this] { return released_; });
    }
    bool waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;  //!< Protects all below
    std::condition_variable changed_;
    bool waiting_ = false;
    bool released_ = false;
};

QStringList log_messages(ttr::DeviceManagerApp& app) {
    QStringList lines = ttr::log_content(app.widgets().log_text).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    for (QString& line : lines) line = line.mid(11);  // "[HH:MM:SS] "
    return lines;
}

// Runs every task posted so far.
void drain(ttr::DeviceManagerApp& app) {
    bool done = false;
    app.services().post([&done] { done = true; });
    pump_until([&] { return done; });
}

// The messages of one polling pass, as the real worker logs them against
// the simulated device.
QStringList capture_pass(ttr::DeviceManagerApp& app) {
    auto sleeper = std::make_shared<OnePassSleeper>();
    app.poller().set_sleeper(sleeper);
    app.clear_log();
    app.widgets().poll_interval_var.set(QStringLiteral("0.5"));
    app.widgets().auto_poll_cb->click();
    pump_until([&] { return sleeper->waiting(); });
    drain(app);
    QStringList lines = log_messages(app);
    app.widgets().auto_poll_cb->click();  // off: the worker ends at the top of its next pass
    sleeper->release();
    pump_until([&] { return !app.state().polling_thread->running(); });
    drain(app);
    const auto started = std::find_if(lines.begin(), lines.end(),
                                      [](const QString& l) { return l.startsWith(QStringLiteral("🔄")); });
    return started == lines.end() ? QStringList{} : QStringList(started + 1, lines.end());
}

struct Stream {
    ttr::DeviceManagerApp& app;
    const QStringList& pass;
    long long next = 0;  // lines written so far

    const QString& line(long long i) const { return pass[static_cast<int>(i % pass.size())]; }

    // A worker writes lines up to `to`, a pass at a time; the GUI thread runs
    // its event loop meanwhile.
    void write_to(long long to) {
        std::atomic<bool> finished{false};
        std::thread worker([&] {
            while (next < to) {
                const long long end = std::min(to, next + pass.size());
                for (; next < end; ++next) app.services().log(line(next));
                std::atomic<bool> ran{false};
                app.services().post([&ran] {
                    ran = true;
                    ran.notify_one();
                });
                ran.wait(false);
            }
            finished = true;
        });
        pump_until([&] { return finished.load(); });
        worker.join();
        drain(app);
    }

    // One line logged on the GUI thread and the repaint after it: the
    // median of each round, lowest first.
    std::vector<double> logged_and_painted_us(int rounds, int count) {
        std::vector<double> medians;
        for (int r = 0; r < rounds; ++r) {
            std::vector<double> us;
            for (int i = 0; i < count; ++i) {
                const auto t0 = Clock::now();
                app.services().log(line(next++));
                QCoreApplication::processEvents();
                us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
            medians.push_back(ttr::bench::median(us));
        }
        std::sort(medians.begin(), medians.end());
        return medians;
    }
};

// Reads the saved file back: "Лог очищен", then the stream's lines in order,
// then the one empty line.
bool check_saved(const QString& path, const Stream& stream) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    QList<QByteArray> saved = bytes.split('\n');
    if (saved.size() != stream.next + 3 || !saved.back().isEmpty() || !saved[saved.size() - 2].isEmpty()) {
        std::printf("saved %lld lines, expected %lld\n", static_cast<long long>(saved.size()) - 2, stream.next + 1);
        return false;
    }
    std::vector<QByteArray> pass;
    for (const QString& message : stream.pass) pass.push_back(message.toUtf8());
    if (saved[0].mid(11) != QStringLiteral("Лог очищен").toUtf8()) return false;
    for (long long i = 0; i < stream.next; ++i) {
        const QByteArray& got = saved[static_cast<qsizetype>(i + 1)];
        if (got.mid(11) != pass[static_cast<std::size_t>(i % stream.pass.size())] || got[0] != '[') {
            std::printf("line %lld differs: %s\n", i + 1, got.constData());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const long long total = argc > 1 ? std::atoll(argv[1]) : 2'000'000;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int qt_argc = 1;
    QApplication qt(qt_argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    ttr::sim::DeviceSimulator device;
    ttr::set_extra_ports({device.port_path()});
    ttr::bench::BenchWindow window;
    ttr::DeviceManagerApp& app = window.app;
    app.window().root->show();
    app.state().serial_conn.open(device.port_path(), {});
    app.state().is_connected = true;
    app.update_connection_status(true);
    QCoreApplication::processEvents();

    const QStringList pass = capture_pass(app);
    std::printf("one polling pass logs %lld lines, %lld bytes in UTF-8 with stamps\n",
                static_cast<long long>(pass.size()),
                static_cast<long long>(pass.join(QLatin1Char('\n')).toUtf8().size() + 12 * pass.size()));
    if (pass.isEmpty()) return 1;

    app.clear_log();
    drain(app);
    Stream stream{app, pass};
    const auto wall_start = Clock::now();

    struct Mark {
        long long lines;
        double rss_mib;
        double cpu_s;
    };
    std::vector<Mark> marks;
    const auto mark = [&] { marks.push_back({stream.next, resident_mib(), thread_cpu_s()}); };

    for (long long at : {1000LL, 2000LL, 3000LL, 4000LL}) {
        stream.write_to(at);
        mark();
    }
    const std::size_t start_marks = marks.size();
    const auto painted_start = stream.logged_and_painted_us(5, 200);
    for (long long at : {10'000LL, 100'000LL, 500'000LL, 1'000'000LL, 1'500'000LL, total - 3000, total - 2000,
                         total - 1000}) {
        if (at <= stream.next || at > total) continue;
        stream.write_to(at);
        mark();
        std::printf("  %lld lines, %.0f MiB, %.0f s\n", stream.next, marks.back().rss_mib,
                    std::chrono::duration<double>(Clock::now() - wall_start).count());
        std::fflush(stdout);
    }
    stream.write_to(total);
    mark();
    const auto painted_end = stream.logged_and_painted_us(5, 200);
    const double stream_s = std::chrono::duration<double>(Clock::now() - wall_start).count();

    std::printf("\n| lines | resident |\n|---|---|\n");
    for (const Mark& m : marks) std::printf("| %lld | %.1f MiB |\n", m.lines, m.rss_mib);
    const Mark& first = marks.front();
    const Mark& last = marks.back();
    std::printf("\ngrowth per line from %lld to %lld lines: %.1f bytes\n", first.lines, last.lines,
                (last.rss_mib - first.rss_mib) * 1024 * 1024 / static_cast<double>(last.lines - first.lines));
    // CPU per line over the spans of 1000 lines between consecutive marks.
    const auto per_line_us = [&](std::size_t from, std::size_t to) {
        std::string text;
        for (std::size_t i = from; i + 1 < to; ++i) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "%s%.1f", text.empty() ? "" : ", ",
                          (marks[i + 1].cpu_s - marks[i].cpu_s) * 1e6 /
                              static_cast<double>(marks[i + 1].lines - marks[i].lines));
            text += buf;
        }
        return text;
    };
    std::printf("GUI thread CPU per line (us), spans of 1000 lines: lines %lld-%lld: %s; lines %lld-%lld: %s\n",
                marks[0].lines, marks[start_marks - 1].lines, per_line_us(0, start_marks).c_str(),
                marks[marks.size() - 4].lines, last.lines, per_line_us(marks.size() - 4, marks.size()).c_str());
    const auto rounds = [](const std::vector<double>& medians) {
        std::string text;
        for (double m : medians) text += (text.empty() ? "" : ", ") + std::to_string(static_cast<int>(m + 0.5));
        return text;
    };
    std::printf("one line logged on the GUI thread + repaint (us), medians of 5 rounds of 200: at 4000 lines %s; "
                "at %lld lines %s\n",
                rounds(painted_start).c_str(), total, rounds(painted_end).c_str());
    std::printf("stream of %lld lines took %.0f s\n", stream.next, stream_s);
    std::fflush(stdout);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logs/week.txt"));
    window.dialogs.answer_save(path);
    const auto t0 = Clock::now();
    app.save_log();
    const double save_s = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("saving %lld lines (%.0f MiB) took %.2f s; resident after: %.0f MiB\n", stream.next + 1,
                static_cast<double>(QFile(path).size()) / (1024.0 * 1024.0), save_s, resident_mib());
    const bool ok = check_saved(path, stream);
    std::printf("saved file holds every line in order: %s\n", ok ? "yes" : "NO");
    return ok ? 0 : 1;
}
