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
#include "cli/watch_modules.h"
#include "link/port_list.h"
#include "link/serial_port.h"
#include "modbus/numbers.h"
#include "modbus/registers.h"

namespace ttr::cli {

namespace {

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
        for (const auto& [word, russian] : {std::pair{"Usage", "Использование"}, {"OPTIONS", "ПАРАМЕТРЫ"},
                                            {"SUBCOMMAND", "КОМАНДА"}, {"SUBCOMMANDS", "КОМАНДЫ"},
                                            {"Positionals", "Аргументы"}, {"REQUIRED", "(обязательно)"},
                                            {"TEXT", "ТЕКСТ"}}) {
            label(word, russian);
        }
        column_width(32);
    }

    std::string make_option(const CLI::Option* opt, bool is_positional) const override {
        const std::string name = "  " + make_option_name(opt, is_positional) + make_option_opts(opt);
        std::string text = name;
        const std::size_t width = characters(name);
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

    static constexpr const char* kCommonGroups[] = {"Связь", "Вывод"};

private:
    static std::size_t characters(const std::string& utf8) {
        return static_cast<std::size_t>(
            std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    }
};

void speak_russian(CLI::App& app, const std::shared_ptr<RussianHelp>& help) {
    app.formatter(help);
    // Set before any option or command is added: they take these over.
    app.option_defaults()->group("Параметры");
    app.set_help_flag("-h,--help", "показать эту справку и выйти");
    app.set_help_all_flag("--help-all", "справка по всем командам с их параметрами и выйти");
}

// The chosen command, run once parsing has succeeded.
using Action = std::function<int(const Context&)>;

struct Parsed {
    CommonOptions common;
    Action action;
    std::vector<std::string> names;
    std::string name, value, action_word;
    LineArgs line;
    bool fast = false;
    WatchArgs watch;
    CommissionArgs commission;
    MonitorArgs monitor;
};

void add_common(CLI::App& app, Parsed& p) {
    app.add_option("--port", p.common.port,
                   std::string("последовательный порт, например ") + kPortExample +
                       ", или шлюз tcp://УЗЕЛ[:502] (Modbus TCP) либо rtuovertcp://УЗЕЛ:ПОРТ")
        ->type_name("ПОРТ")
        ->group("Связь");
    app.add_option("--address", p.common.address, "адрес устройства 1-255 (1)")->type_name("АДРЕС")->group("Связь");
    app.add_option("--baud", p.common.baud, "скорость (9600)")->type_name("БОД")->group("Связь");
    app.add_option("--parity", p.common.parity, "четность (none)")->type_name("none|even|odd")->group("Связь");
    app.add_option("--stop,--stop-bits", p.common.stop, "стоп-биты (1)")->type_name("1|2")->group("Связь");
    app.add_option("--timeout", p.common.timeout,
                   "наибольшее ожидание одного ответа, с (0.5; в search — 0.1; в census на адрес — "
                   "по скорости линии, 0.051 при 9600)")
        ->type_name("СЕКУНДЫ")
        ->group("Связь");
    app.add_option("--gap-ms", p.common.gap_ms, "пауза между запросами, мс (0; для шлюзов, которым она нужна)")
        ->type_name("МС")
        ->group("Связь");
    app.add_flag("--json", p.common.json, "результат в JSON на stdout")->group("Вывод");
    app.add_flag("--verbose", p.common.verbose, "каждый кадр в hex на stderr")->group("Вывод");
}

void add_commands(CLI::App& app, Parsed& p) {
    const auto on = [&p](CLI::App* sub, Action action) {
        sub->group("Команды");
        sub->get_help_ptr()->group("Параметры");  // made before the defaults reach the command
        sub->set_help_all_flag();                  // the whole help is the top level's
        sub->fallthrough();
        sub->callback([&p, action] { p.action = action; });
        return sub;
    };
    on(app.add_subcommand("ports", "последовательные порты и низкая задержка"),
       [](const Context& c) { return cmd_ports(c); });
    on(app.add_subcommand("identify", "адрес, настройки линии, штрих-код, время сборки ПО, задержка"),
       [](const Context& c) { return cmd_identify(c); });

    auto* read = on(app.add_subcommand("read", "тринадцать текущих значений или названные регистры"),
                    [&p](const Context& c) { return cmd_read(c, p.names); });
    read->add_option("ИМЯ", p.names, "имена регистров (INT_TEMP, VCC_MV, ...)")->type_name("");

    auto* get = on(app.add_subcommand("get", "прочитать параметр"), [&p](const Context& c) { return cmd_get(c, p.name); });
    get->add_option("ИМЯ", p.name, parameter_names(" или "))->type_name("")->required();

    auto* set = on(app.add_subcommand("set", "записать параметр и проверить"),
                   [&p](const Context& c) { return cmd_set(c, p.name, p.value); });
    set->add_option("ИМЯ", p.name, parameter_names(" или "))->type_name("")->required();
    set->add_option("ЗНАЧЕНИЕ", p.value, "0-65535")->type_name("")->required();

    auto* channel = on(app.add_subcommand("channel", "силовой канал: on, off или status"),
                       [&p](const Context& c) { return cmd_channel(c, p.action_word); });
    channel->add_option("ДЕЙСТВИЕ", p.action_word, "on, off или status")
        ->type_name("on|off|status")
        ->required()
        ->check(CLI::IsMember({"on", "off", "status"}).description(""));

    auto* line = on(app.add_subcommand("line-settings", "записать устройству новые адрес и настройки линии"),
                    [&p](const Context& c) { return cmd_line_settings(c, p.line); });
    line->add_option("--new-address", p.line.address, "новый адрес 1-247 (перепись шины ищет только их)")->type_name("АДРЕС");
    line->add_option("--new-baud", p.line.baud, "новая скорость " + joined(kDeviceBaudrates, "|"))->type_name("БОД");
    line->add_option("--new-parity", p.line.parity, "новая четность")->type_name("none|even|odd");
    line->add_option("--new-stop", p.line.stop, "новые стоп-биты")->type_name("1|2");

    auto* search = on(app.add_subcommand("search", "найти устройство: 7650 сочетаний настроек и адресов"),
                      [&p](const Context& c) { return cmd_search(c, p.fast); });
    search->add_flag("--fast", p.fast, "сначала заводские и самые вероятные настройки");

    on(app.add_subcommand("census", "все модули на шине: адреса 1-247 при заданных настройках линии"),
       [](const Context& c) { return cmd_census(c); });

    auto* watch = on(app.add_subcommand("watch", "опрос тринадцати значений, строка на проход "
                                                  "(--address 3,7,12: модули по очереди, строка на модуль)"),
                     [&p](const Context& c) { return cmd_watch_addresses(c, p.watch); });
    watch->add_option("--interval", p.watch.interval, "период опроса, с (1)")->type_name("СЕКУНДЫ");
    watch->add_option("--csv", p.watch.csv, "дописывать строки в CSV-файл (таблица окна \"Графики\")")
        ->type_name("ФАЙЛ");
    add_output_options(*watch, p.watch.outputs);
    watch->add_flag("--reconnect", p.watch.reconnect,
                    "когда порт потерян, ждать его возвращения и продолжать опрос того же устройства");

    auto* monitor = on(app.add_subcommand("monitor", "слушать шину другого ведущего, ничего не передавая "
                                                      "(--address 3,7: только эти модули)"),
                       [&p](const Context& c) { return cmd_monitor(c, p.monitor); });
    monitor->add_flag("--csv", p.monitor.csv, "строки CSV на stdout вместо текста");
    monitor->add_flag("--hex", p.monitor.hex, "добавить кадры в hex");

    auto* commission = on(app.add_subcommand("commission", "полная проверка модуля одной командой"),
                          [&p](const Context& c) { return cmd_commission(c, p.commission); });
    commission->add_option("--expect-barcode", p.commission.expect_barcode, "ожидаемый штрих-код")
        ->type_name("ЧИСЛО");
    commission->add_option("--set", p.commission.sets, "записать и проверить параметр (можно повторять)")
        ->type_name("ИМЯ=ЗНАЧЕНИЕ");
    commission->add_flag("--channel-test", p.commission.channel_test, "включить и выключить канал с проверкой");
    commission->add_option("--report", p.commission.report, "записать отчет в JSON-файл")->type_name("ФАЙЛ");
}

}  // namespace

int run(const std::vector<std::string>& args, Io& io) {
    if (!io.sleep_until) io.sleep_until = platform::sleep_until;
    CLI::App app(kDescription, "ttr-cli");
    const auto help = std::make_shared<RussianHelp>();
    speak_russian(app, help);
    app.set_version_flag("--version", std::string("ttr-cli ") + TTR_VERSION, "показать версию программы и выйти");
    app.require_subcommand(1);
    // Every option from a file as well, so that a service has neither a
    // secret nor a long line on its command line: the common options at its
    // top, watch's under [watch]. The command line wins over the file.
    app.set_config("--config", "", "прочитать параметры из файла: общие в начале, параметры команды в разделе "
                                   "[watch] (ИМЯ = ЗНАЧЕНИЕ, имена без --); командная строка важнее файла")
        ->type_name("ФАЙЛ")
        ->group("Вывод");
    app.allow_config_extras(CLI::config_extras_mode::error);
    Parsed parsed;
    add_common(app, parsed);
    add_commands(app, parsed);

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

    parsed.common.timeout_given = app.get_option("--timeout")->count() > 0;
    parsed.monitor.address_given = app.get_option("--address")->count() > 0;
    for (const char* name : {"--baud", "--parity", "--stop"}) {
        if (app.get_option(name)->count() > 0) parsed.common.line_options_given.emplace_back(name);
    }
    const Context ctx(io, parsed.common);
    try {
        return parsed.action(ctx);
    } catch (const Failure& f) {
        return ctx.finish({}, f.code, f.what());
    } catch (const LinkError& e) {
        return ctx.finish({}, kExitPort, std::string("порт потерян: ") + e.what());
    } catch (const std::exception& e) {
        return ctx.finish({}, kExitRefused, e.what());
    }
}

}  // namespace ttr::cli
