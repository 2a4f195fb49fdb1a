// The relay module's register map and the texts of its values.
#pragma once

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

// Register names by number; empty for numbers outside the map.
std::string_view holding_register_name(int number);
std::string_view input_register_name(int number);

// The four parameters of the parameter row: "NHWD_TIMEOUT_S" -> 4 ... "CMD" -> 7.
std::optional<int> parameter_register(std::string_view name);

std::string format_power_mask(int value);     // FUNC_STATUS
std::string format_internal_mask(int value);  // SYS_STATUS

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
