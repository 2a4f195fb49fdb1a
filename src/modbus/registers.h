// The relay module's register map and the texts of its values.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ttr {

namespace fn {
constexpr int kReadHolding = 3;
constexpr int kReadInput = 4;
constexpr int kWriteSingle = 6;
}  // namespace fn

// Holding registers (function 3 read, 6 write).
namespace hreg {
constexpr int MB_ADDR = 0;
constexpr int UART_BAUD = 1;
constexpr int UART_PARITY = 2;
constexpr int UART_STOP_BITS = 3;
constexpr int NHWD_TIMEOUT_S = 4;
constexpr int NHWD_SAFE_STATE = 5;
constexpr int DO_MODE = 6;
constexpr int CMD = 7;
constexpr int INPUT = 8;
constexpr int kCount = 9;
}  // namespace hreg

// Input registers (function 4).
namespace ireg {
constexpr int BARCODE_LO = 0;
constexpr int BARCODE_HI = 1;
constexpr int FW_TIME_LO = 2;
constexpr int FW_TIME_HI = 3;
constexpr int MAX_RESP_DELAY_MS = 4;
constexpr int SYS_STATUS = 5;
constexpr int MB_LAST_ERROR = 6;
constexpr int MB_ERROR_CNT = 7;
constexpr int INT_TEMP = 8;
constexpr int INT_TEMP_OFF = 9;
constexpr int INT_TEMP_ON = 10;
constexpr int VCC_MV = 11;
constexpr int FUNC_STATUS = 12;
constexpr int kCount = 13;
}  // namespace ireg

// How a register's 16 bits read and how the window shows them.
enum class Shown {
    Decimal,       // unsigned, in decimal
    Temperature,   // signed whole degrees: "25 °C"
    Voltage,       // millivolts, shown in volts: "12.0 В"
    InternalMask,  // the internal status mask's text
    PowerMask,     // the power status mask's text
    Channel,       // the channel: "ОТКРЫТ" for 1, "ЗАКРЫТ" otherwise
    Parity,        // code: "Нет", "Четность", "Нечетность"
    StopBits,      // code: "1", "2"
    Baud,          // rate / 100: "9600 бод"
    Milliseconds,  // "5 мс"
};

enum class Table { Holding, Input };

// The log lines of the window's on-demand read of a register (Qt's %-args):
// request %1 parity text, %2 stop-bit text; value %1 the value's text with
// its unit ("25 °C"); failure %1 the reason.
struct ReadLines {
    std::string_view request;
    std::string_view value;
    std::string_view no_reply;
    std::string_view failure;
};

// The unit a display form writes after the number, once for every register
// shown that way: "°C", "В", "бод", "мс"; empty where the value stands alone.
constexpr std::string_view unit_of(Shown shown) {
    switch (shown) {
    case Shown::Temperature: return "°C";
    case Shown::Voltage: return "В";
    case Shown::Baud: return "бод";
    case Shown::Milliseconds: return "мс";
    default: return {};
    }
}

// One register of the module and every use the program makes of it.
struct Register {
    std::string_view name;
    Table table;
    int number;
    Shown shown;
    int pass_place = 0;          // 1, 2 ...: its read in a polling pass; 0: not a live value
    bool quiet = false;          // the pass reads it without a log line
    bool parameter = false;      // one of the four parameters the operator gets and sets
    int value_place = 0;         // 1, 2 ...: its label in "Текущие значения", row by row; every live value has one
    int button = 0;              // 1, 2 ...: the window's read button, in the buttons' order
    std::string_view colour = {};   // "#rrggbb" behind its value label and its read button
    std::string_view caption = {};  // that button's text
    ReadLines lines = {};           // that read's log lines
    // What a write may carry: the register's 16 bits unless the map says less.
    int min_value = 0;
    int max_value = 65535;

    constexpr int read_function() const { return table == Table::Holding ? fn::kReadHolding : fn::kReadInput; }
    constexpr bool writable() const { return table == Table::Holding; }
    constexpr bool live() const { return pass_place > 0; }
    // For columns, legends and labels: "°C", "В"; empty: none.
    constexpr std::string_view unit() const { return unit_of(shown); }
};

// The register map: holding registers by number, then input registers.
inline constexpr std::array<Register, hreg::kCount + ireg::kCount> kRegisters = {{
    {.name = "MB_ADDR", .table = Table::Holding, .number = hreg::MB_ADDR, .shown = Shown::Decimal},
    {.name = "UART_BAUD", .table = Table::Holding, .number = hreg::UART_BAUD, .shown = Shown::Baud},
    {.name = "UART_PARITY", .table = Table::Holding, .number = hreg::UART_PARITY, .shown = Shown::Parity},
    {.name = "UART_STOP_BITS", .table = Table::Holding, .number = hreg::UART_STOP_BITS, .shown = Shown::StopBits},
    {.name = "NHWD_TIMEOUT_S", .table = Table::Holding, .number = hreg::NHWD_TIMEOUT_S, .shown = Shown::Decimal,
     .pass_place = 10, .quiet = true, .parameter = true, .value_place = 10, .colour = "#34495e"},
    {.name = "NHWD_SAFE_STATE", .table = Table::Holding, .number = hreg::NHWD_SAFE_STATE, .shown = Shown::Decimal,
     .pass_place = 11, .quiet = true, .parameter = true, .value_place = 11, .colour = "#9b59b6"},
    {.name = "DO_MODE", .table = Table::Holding, .number = hreg::DO_MODE, .shown = Shown::Decimal,
     .pass_place = 12, .quiet = true, .parameter = true, .value_place = 12, .colour = "#e67e22"},
    {.name = "CMD", .table = Table::Holding, .number = hreg::CMD, .shown = Shown::Decimal,
     .pass_place = 13, .quiet = true, .parameter = true, .value_place = 13, .colour = "#c0392b"},
    {.name = "INPUT", .table = Table::Holding, .number = hreg::INPUT, .shown = Shown::Channel,
     .pass_place = 3, .quiet = true, .value_place = 4, .button = 4, .colour = "#3498db", .caption = "Статус INPUT",
     .lines = {"🔌 Запрос статуса силового канала с параметрами %1, %2...", "🔌 Статус канала: СИЛОВОЙ КАНАЛ %1",
               "⏳ Ответ на запрос статуса канала не получен", "❌ Ошибка чтения статуса канала: %1"}},
    {.name = "BARCODE_LO", .table = Table::Input, .number = ireg::BARCODE_LO, .shown = Shown::Decimal},
    {.name = "BARCODE_HI", .table = Table::Input, .number = ireg::BARCODE_HI, .shown = Shown::Decimal},
    {.name = "FW_TIME_LO", .table = Table::Input, .number = ireg::FW_TIME_LO, .shown = Shown::Decimal},
    {.name = "FW_TIME_HI", .table = Table::Input, .number = ireg::FW_TIME_HI, .shown = Shown::Decimal},
    {.name = "MAX_RESP_DELAY_MS", .table = Table::Input, .number = ireg::MAX_RESP_DELAY_MS,
     .shown = Shown::Milliseconds},
    {.name = "SYS_STATUS", .table = Table::Input, .number = ireg::SYS_STATUS, .shown = Shown::InternalMask,
     .pass_place = 5, .value_place = 5, .button = 5, .colour = "#16a085", .caption = "SYS_STATUS",
     .lines = {"🎭 Запрос маски внутренней с параметрами %1, %2...", "SYS_STATUS: %1",
               "⏳ Ответ на запрос маски внутренней не получен", "❌ Ошибка чтения маски внутренней: %1"}},
    {.name = "MB_LAST_ERROR", .table = Table::Input, .number = ireg::MB_LAST_ERROR, .shown = Shown::Decimal,
     .pass_place = 9, .value_place = 9, .button = 9, .colour = "#e74c3c", .caption = "MB_LAST_ERROR",
     .lines = {"🔍 Запрос последней ошибки с параметрами %1, %2...", "🔍 Последняя ошибка: %1",
               "⏳ Ответ на запрос последней ошибки не получен", "❌ Ошибка чтения последней ошибки: %1"}},
    {.name = "MB_ERROR_CNT", .table = Table::Input, .number = ireg::MB_ERROR_CNT, .shown = Shown::Decimal,
     .pass_place = 6, .value_place = 6, .button = 6, .colour = "#c0392b", .caption = "MB_ERROR_CNT",
     .lines = {"⚠️ Запрос ошибок MB с параметрами %1, %2...", "⚠️ MB_ERROR_CNT: %1",
               "⏳ Ответ на запрос ошибок MB не получен", "❌ Ошибка чтения ошибок MB: %1"}},
    {.name = "INT_TEMP", .table = Table::Input, .number = ireg::INT_TEMP, .shown = Shown::Temperature,
     .pass_place = 1, .quiet = true, .value_place = 1, .button = 1, .colour = "#e74c3c", .caption = "INT_TEMP",
     .lines = {"🌡️ Запрос текущей температуры с параметрами %1, %2...", "🌡️ Температура реле: %1",
               "⏳ Ответ на запрос температуры не получен", "❌ Ошибка чтения температуры: %1"}},
    {.name = "INT_TEMP_OFF", .table = Table::Input, .number = ireg::INT_TEMP_OFF, .shown = Shown::Temperature,
     .pass_place = 4, .value_place = 2, .button = 2, .colour = "#8e44ad", .caption = "INT_TEMP_OFF",
     .lines = {"🛡️ Запрос температуры защиты с параметрами %1, %2...", "🛡️ Температура защиты: %1",
               "⏳ Ответ на запрос температуры защиты не получен", "❌ Ошибка чтения температуры защиты: %1"}},
    {.name = "INT_TEMP_ON", .table = Table::Input, .number = ireg::INT_TEMP_ON, .shown = Shown::Temperature,
     .pass_place = 7, .value_place = 7, .button = 7, .colour = "#2980b9", .caption = "INT_TEMP_ON",
     .lines = {"📉 Запрос нижней температуры с параметрами %1, %2...", "📉 Нижняя температура: %1",
               "⏳ Ответ на запрос нижней температуры не получен", "❌ Ошибка чтения нижней температуры: %1"}},
    {.name = "VCC_MV", .table = Table::Input, .number = ireg::VCC_MV, .shown = Shown::Voltage,
     .pass_place = 2, .quiet = true, .value_place = 3, .button = 3, .colour = "#f39c12", .caption = "VCC_MV",
     .lines = {"⚡ Запрос напряжения питания с параметрами %1, %2...", "⚡ Напряжение питания: %1",
               "⏳ Ответ на запрос напряжения не получен", "❌ Ошибка чтения напряжения: %1"}},
    {.name = "FUNC_STATUS", .table = Table::Input, .number = ireg::FUNC_STATUS, .shown = Shown::PowerMask,
     .pass_place = 8, .value_place = 8, .button = 8, .colour = "#8e44ad", .caption = "FUNC_STATUS",
     .lines = {"⚡ Запрос маски силовой с параметрами %1, %2...", "⚡ Маска силовая: %1",
               "⏳ Ответ на запрос маски силовой не получен", "❌ Ошибка чтения маски силовой: %1"}},
}};

namespace detail {
template <class Test>
constexpr int count_where(Test test) {
    int n = 0;
    for (const Register& reg : kRegisters) n += test(reg) ? 1 : 0;
    return n;
}
// The registers whose `place` (1 to N) is set, in that order.
template <std::size_t N, int Register::*Place>
constexpr std::array<const Register*, N> by_place() {
    std::array<const Register*, N> out{};
    for (const Register& reg : kRegisters) {
        if (reg.*Place > 0 && static_cast<std::size_t>(reg.*Place) <= N) out[static_cast<std::size_t>(reg.*Place - 1)] = &reg;
    }
    return out;
}
// The first N registers that pass `test`, in the map's order.
template <std::size_t N, class Test>
constexpr std::array<const Register*, N> registers_where(Test test) {
    std::array<const Register*, N> out{};
    std::size_t n = 0;
    for (const Register& reg : kRegisters) {
        if (test(reg) && n < N) out[n++] = &reg;
    }
    return out;
}
}  // namespace detail

// How many live values (read by every polling pass, shown on a label) and
// read buttons the table holds.
inline constexpr int kLiveCount = detail::count_where([](const Register& reg) { return reg.live(); });
inline constexpr int kReadButtonCount = detail::count_where([](const Register& reg) { return reg.button > 0; });


// The reads of a polling pass, in its order.
inline constexpr auto kPassRegisters = detail::by_place<kLiveCount, &Register::pass_place>();
// The window's read buttons, in their order.
inline constexpr auto kReadButtonRegisters = detail::by_place<kReadButtonCount, &Register::button>();
// The value labels of "Текущие значения", row by row.
inline constexpr auto kValueLabelRegisters = detail::by_place<kLiveCount, &Register::value_place>();
// The live values in the map's order (holding, then input, each by number):
// the one list of them, the columns of a table of passes and the trend's
// series.
inline constexpr auto kLiveRegisters =
    detail::registers_where<kLiveCount>([](const Register& reg) { return reg.live(); });
// The four parameters, in the map's order.
inline constexpr auto kParameterRegisters =
    detail::registers_where<4>([](const Register& reg) { return reg.parameter; });

constexpr const Register& holding_register(int number) { return kRegisters[static_cast<std::size_t>(number)]; }
constexpr const Register& input_register(int number) {
    return kRegisters[static_cast<std::size_t>(hreg::kCount + number)];
}
// The power channel's register, which the window also reads between passes.
constexpr const Register& channel_register() { return holding_register(hreg::INPUT); }

// Register names by number; empty for numbers outside the map.
std::string_view holding_register_name(int number);
std::string_view input_register_name(int number);
// The register by its name in the map, any case ("int_temp" is INT_TEMP).
const Register* find_register(std::string_view name);

// The four parameters of the parameter row: "NHWD_TIMEOUT_S" -> 4 ... "CMD" -> 7.
std::optional<int> parameter_register(std::string_view name);
// Their names in a list: "NHWD_TIMEOUT_S, NHWD_SAFE_STATE, DO_MODE, CMD", or
// with `last` before the last one (" или ").
std::string parameter_names(std::string_view last = ", ");

std::string format_power_mask(int value);     // FUNC_STATUS
std::string format_internal_mask(int value);  // SYS_STATUS

// The rates the device can be set to: the window offers them and the
// searches sweep them, in this order.
inline constexpr std::array<int, 5> kDeviceBaudrates{9600, 19200, 38400, 57600, 115200};

// Baud rate code for UART_BAUD: the rate divided by 100 (9600 -> 96).
int baud_code(long long baudrate);

// Register codes <-> short texts.
int parity_code_from_text(std::string_view text);    // "Нет" 0, "Четность" 1, "Нечетность" 2, else 0
int stop_bits_code_from_text(std::string_view text); // "1" 1, "2" 2, else 1
std::string parity_text_from_code(int code);         // 0..2 -> text, else "Неизвестно (N)"
std::string stop_bits_text_from_code(int code);      // 1, 2 -> "1", "2", else "Неизвестно (N)"

// "ОТКРЫТ" for 1, "ЗАКРЫТ" for anything else.
bool channel_is_open(int value);

}  // namespace ttr
