/*
 * Turns an argument list into one command's run and its exit code. The commands register
 * themselves on a CLI11 app, and the parse only stores the action of the one named; run() calls it
 * afterwards, once the common options also tell which of them were given. Help, the version and
 * argument errors come out of the parse as exceptions and end the run on the caller's streams
 * before an action starts. What an action throws becomes an exit code through the same Context
 * that reports its results.
 */
#include "cli/cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <ostream>

#include "cli/commands.h"
#include "cli/parse_errors.h"
#include "cli/platform.h"
#include "link/port_list.h"
#include "link/serial_port.h"
#include "modbus/numbers.h"
#include "modbus/registers.h"

namespace ttr::cli {

namespace {

// The codes are written out by hand from ExitCode in cli.h: a new one needs its line here too.
constexpr const char* kDescription =
    "ttr-cli — модуль ТТР по RS-485 / Modbus RTU из командной строки.\n"
    "Коды выхода: 0 успех; 1 устройство ответило, но отказало, не согласилось или не подтвердило;\n"
    "2 ошибка в аргументах; 3 нет верного ответа за время ожидания; 4 порт не открыт или потерян;\n"
    "5 устройство проверено, но файл результата (--report, --csv) не записан;\n"
    "6 служба вывода watch отказала окончательно (брокер MQTT не принял имя, пароль или сертификат);\n"
    "130 перепись модулей (census) прервана по Ctrl-C до последнего адреса.";

// CLI11's help in Russian: its own words given as labels (the ones help2man
// looks for on a Russian page included), and the columns lined up by
// characters, where CLI11 counts bytes (two for each Cyrillic letter).
class RussianHelp : public CLI::Formatter {
public:
    RussianHelp() {
        // Only the first entry names std::pair: the loop's element type is deduced from it, and
        // the bare braces after it convert to that type.
        for (const auto& [word, russian] : {std::pair{"Usage", "Использование"}, {"OPTIONS", "ПАРАМЕТРЫ"},
                                            {"SUBCOMMAND", "КОМАНДА"}, {"SUBCOMMANDS", "КОМАНДЫ"},
                                            {"Positionals", "Аргументы"}, {"REQUIRED", "(обязательно)"},
                                            {"TEXT", "ТЕКСТ"}}) {
            label(word, russian);
        }
        column_width(32);
    }

    // Pads by characters: a name of 13 characters, 4 of them Cyrillic, is 17 bytes long and gets
    // 19 spaces to reach column 32. Counted in bytes it would get 15, and its description would
    // start 4 columns too early.
    std::string make_option(const CLI::Option* opt, bool is_positional) const override {
        const std::string name = "  " + make_option_name(opt, is_positional) + make_option_opts(opt);
        std::string text = name;
        const std::size_t width = characters(name);
        // A name of exactly 32 characters goes this way too, as no space would be left before its
        // description; one of 31 still has one.
        if (width >= column_width_) {
            text += "\n" + std::string(column_width_, ' ');
        } else {
            text += std::string(column_width_ - width, ' ');
        }
        return text + make_option_desc(opt) + "\n";
    }

    // The options that every command takes, given before or after it: a
    // command's own help shows them too.
    std::string common_options(const CLI::App& top) const {
        std::string out;
        for (const char* group : kCommonGroups) {
            const auto options = top.get_options([group](const CLI::Option* o) { return o->get_group() == group; });
            if (options.empty()) continue;
            std::string text = make_group(group, false, options);
            while (!text.empty() && text.back() == '\n') text.pop_back();
            out += "\n" + text + "\n";
        }
        return out;
    }

    // These must match the group names given in add_common and to --config in run(): an option
    // gets into a command's help by its group alone, and a group with no options is skipped.
    static constexpr const char* kCommonGroups[] = {"Связь", "Вывод"};

private:
    static std::size_t characters(const std::string& utf8) {
        // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so each character
        // counts once, by its first byte: "БОД" is 6 bytes and gives 3.
        return static_cast<std::size_t>(
            std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    }
};

void speak_russian(CLI::App& app, const std::shared_ptr<RussianHelp>& help) {
    app.formatter(help);
    // Set before any option or command is added: they take these over.
    app.option_defaults()->group("Параметры");
    // Replaces the help flag that the App constructor made with CLI11's own text and group, so
    // that it falls into the default group set above.
    app.set_help_flag("-h,--help", "показать эту справку и выйти");
    app.set_help_all_flag("--help-all", "справка по всем командам с их параметрами и выйти");
}

// The parser writes straight into `common`, which must outlive the parse; run() keeps it until the
// action has returned.
void add_common(CLI::App& app, CommonOptions& common) {
    app.add_option("--port", common.port,
                   std::string("последовательный порт, например ") + kPortExample +
                       ", или шлюз tcp://УЗЕЛ[:502] (Modbus TCP) либо rtuovertcp://УЗЕЛ:ПОРТ")
        ->type_name("ПОРТ")
        ->group("Связь");
    app.add_option("--address", common.address, "адрес устройства 1-255 (1)")->type_name("АДРЕС")->group("Связь");
    app.add_option("--baud", common.baud, "скорость (9600)")->type_name("БОД")->group("Связь");
    app.add_option("--parity", common.parity, "четность (none)")->type_name("none|even|odd")->group("Связь");
    app.add_option("--stop,--stop-bits", common.stop, "стоп-биты (1)")->type_name("1|2")->group("Связь");
    app.add_option("--timeout", common.timeout,
                   "наибольшее ожидание одного ответа, с (0.5; в search — 0.1; в census на адрес — "
                   "по скорости линии, 0.051 при 9600)")
        ->type_name("СЕКУНДЫ")
        ->group("Связь");
    app.add_option("--gap-ms", common.gap_ms, "пауза между запросами, мс (0; для шлюзов, которым она нужна)")
        ->type_name("МС")
        ->group("Связь");
    app.add_flag("--json", common.json, "результат в JSON на stdout")->group("Вывод");
    app.add_flag("--verbose", common.verbose, "каждый кадр в hex на stderr")->group("Вывод");
}

// In the order of the help.
void add_commands(Commands& commands) {
    for (const auto add : {add_ports, add_identify, add_read, add_get, add_set, add_channel, add_line_settings,
                           add_search, add_census, add_watch, add_monitor, add_commission}) {
        add(commands);
    }
}

}  // namespace

CLI::App* Commands::add(const std::string& name, const std::string& description, Action action) {
    CLI::App* sub = app_.add_subcommand(name, description);
    sub->group("Команды");
    // A command's own help flag would otherwise stay in CLI11's group, apart from its other
    // parameters.
    sub->get_help_ptr()->group("Параметры");  // made before the defaults reach the command
    sub->set_help_all_flag();                  // the whole help is the top level's
    // An option the command does not know goes up to the app, which is how --port is accepted
    // after the command's name as well as before it.
    sub->fallthrough();
    // Stored, not run: CLI11 calls this inside parse(), where an action's exceptions would meet
    // the handlers for argument errors and the *_given fields would not be set yet.
    sub->callback([this, action = std::move(action)] { chosen_ = action; });
    return sub;
}

int run(const std::vector<std::string>& args, Io& io) {
    // A hook that a test has set stays; only an empty one is filled.
    if (!io.sleep_until) io.sleep_until = platform::sleep_until;
    CLI::App app(kDescription, "ttr-cli");
    const auto help = std::make_shared<RussianHelp>();
    speak_russian(app, help);
    app.set_version_flag("--version", std::string("ttr-cli ") + TTR_VERSION, "показать версию программы и выйти");
    // Exactly one command, or the parse fails with code 2; so chosen() has an action to give after
    // it.
    app.require_subcommand(1);
    // Every option from a file as well, so that a service has neither a
    // secret nor a long line on its command line: the common options at its
    // top, watch's under [watch]. The command line wins over the file.
    app.set_config("--config", "", "прочитать параметры из файла: общие в начале, параметры команды в разделе "
                                   "[watch] (ИМЯ = ЗНАЧЕНИЕ, имена без --); командная строка важнее файла")
        ->type_name("ФАЙЛ")
        ->group("Вывод");
    app.allow_config_extras(CLI::config_extras_mode::error);
    CommonOptions common;
    add_common(app, common);
    Commands commands(app);
    add_commands(commands);

    // CLI11's help, version and file exceptions all derive from ParseError, so its handler must
    // stay last: placed earlier, it would report --help as an error.
    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        io.out << app.help();
        // A command's help (CLI11 shows the command's own options only).
        if (!app.get_subcommands().empty()) io.out << help->common_options(app);
        return kExitOk;
    } catch (const CLI::CallForAllHelp&) {
        io.out << app.help("", CLI::AppFormatMode::All);
        return kExitOk;
    } catch (const CLI::CallForVersion& e) {
        io.out << e.what() << '\n';
        return kExitOk;
    } catch (const CLI::FileError& e) {
        io.err << "❌ Ошибка в аргументах: --config: не удалось прочитать файл (" << e.what() << ")" << std::endl;
        return kExitUsage;
    } catch (const CLI::ParseError& e) {
        io.err << "❌ Ошибка в аргументах: " << russian_parse_error(e, app) << "\nСправка: ttr-cli --help" << std::endl;
        return kExitUsage;
    }

    // A value alone cannot tell a default from the same number typed in: with --timeout 0.5 census
    // waits 0.5 s per address, without it census_timeout() decides. Values from the --config file
    // count as given too.
    common.timeout_given = app.get_option("--timeout")->count() > 0;
    common.address_given = app.get_option("--address")->count() > 0;
    // --stop-bits is a second name of the same option, so it is counted and listed as --stop.
    for (const char* name : {"--baud", "--parity", "--stop"}) {
        if (app.get_option(name)->count() > 0) common.line_options_given.emplace_back(name);
    }
    const Context ctx(io, common);
    // The handler for std::exception comes last, as it would give code 1 to whatever derives from
    // it. A Failure brings its own code and text: census turns a LinkError into one to say what
    // was interrupted.
    try {
        return commands.chosen()(ctx);
    } catch (const Failure& f) {
        return ctx.finish({}, f.code, f.what());
    } catch (const LinkError& e) {
        return ctx.finish({}, kExitPort, std::string("порт потерян: ") + e.what());
    } catch (const std::exception& e) {
        return ctx.finish({}, kExitRefused, e.what());
    }
}

}  // namespace ttr::cli
