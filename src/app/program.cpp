#include "app/program.h"

#include <QSocketNotifier>
#include <QWidget>
#include <csignal>
#include <cstring>
#include <iostream>

#include "app/qt_port_list.h"
#include "core/exit_hooks.h"
#include "link/ports.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ttr {
namespace {

#ifdef Q_OS_UNIX
// SIGTERM and SIGINT close the main window as the operator would, so that
// the exit hooks still run. The handler only writes a byte into a pipe.
int g_signal_pipe[2] = {-1, -1};

void on_signal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_signal_pipe[1], &byte, 1);
}

void install_signal_handlers() {
    if (::pipe(g_signal_pipe) != 0) return;
    for (int fd : g_signal_pipe) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void close_on_signal(DeviceManagerApp& app) {
    if (g_signal_pipe[0] < 0) return;
    auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, app.window().root);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [&app] {
        char buffer[16];
        while (::read(g_signal_pipe[0], buffer, sizeof buffer) > 0) {
        }
        if (app.window().root) app.window().root->close();
    });
}
#else
void install_signal_handlers() {}
void close_on_signal(DeviceManagerApp&) {}
#endif

}  // namespace

const char* usage_text() {
    return "Использование: ttr-control [--port PATH]...\n"
           "Окно наладки и контроля модуля ТТР по RS-485 (Modbus RTU).\n"
           "\n"
           "Параметры:\n"
           "  --port PATH   добавить порт PATH в список COM-портов (можно повторять)\n"
           "  --help        показать эту справку и выйти\n"
           "  --version     показать версию и выйти\n";
}

std::string version_text() { return std::string("ttr-control ") + TTR_VERSION + "\n"; }

std::optional<CommandLine> parse_command_line(int argc, char** argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            line.action = CommandLine::Action::help;
        } else if (arg == "--version") {
            line.action = CommandLine::Action::version;
        } else if (arg == "--port" && i + 1 < argc && argv[i + 1][0] != '\0') {
            line.ports.emplace_back(argv[++i]);
        } else if (arg.rfind("--port=", 0) == 0 && arg.size() > 7) {
            line.ports.push_back(arg.substr(7));
        } else {
            return std::nullopt;
        }
        // The first of --help and --version wins, as the reader expects.
        if (line.action != CommandLine::Action::run) return line;
    }
    return line;
}

void program_main(int argc, char** argv, const ProgramHooks& hooks) {
    const auto line = parse_command_line(argc, argv);
    if (!line) {
        std::cerr << usage_text() << std::flush;
        end_process(2);
    }
    // Neither text needs a display: help2man reads both on a build machine.
    if (line->action != CommandLine::Action::run) {
        std::cout << (line->action == CommandLine::Action::help ? usage_text() : version_text()) << std::flush;
        end_process(0);
    }
    set_extra_ports(line->ports);
    set_port_lister(qt_port_lister());
    install_signal_handlers();

    // The argument count must outlive the QApplication, and this frame never
    // returns.
    static int qt_argc = 1;
    set_gui_arguments(qt_argc, argv);

    DeviceManagerApp* app = nullptr;
    try {
        // Never destroyed: workers may still use it when the process ends.
        app = new DeviceManagerApp(hooks.options);
    } catch (const std::exception& e) {
        std::cerr << "❌ Не удалось создать главное окно: " << e.what() << std::endl;
        end_process(1);
    }
    close_on_signal(*app);
    if (hooks.before_run) hooks.before_run(*app);
    end_process(app->run());
}

}  // namespace ttr
