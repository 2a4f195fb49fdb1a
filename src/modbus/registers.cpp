#include "modbus/registers.h"

#include <array>

namespace ttr {

namespace {

constexpr std::array<std::string_view, hreg::kCount> kHoldingNames = {
    "MB_ADDR", "UART_BAUD", "UART_PARITY", "UART_STOP_BITS", "NHWD_TIMEOUT_S",
    "NHWD_SAFE_STATE", "DO_MODE", "CMD", "INPUT"};

constexpr std::array<std::string_view, ireg::kCount> kInputNames = {
    "BARCODE_LO", "BARCODE_HI", "FW_TIME_LO", "FW_TIME_HI", "MAX_RESP_DELAY_MS",
    "SYS_STATUS", "MB_LAST_ERROR", "MB_ERROR_CNT", "INT_TEMP", "INT_TEMP_OFF",
    "INT_TEMP_ON", "VCC_MV", "FUNC_STATUS"};

template <std::size_t N>
std::string_view name_at(const std::array<std::string_view, N>& names, int number) {
    if (number < 0 || static_cast<std::size_t>(number) >= N) return {};
    return names[static_cast<std::size_t>(number)];
}

}  // namespace

std::string_view holding_register_name(int number) { return name_at(kHoldingNames, number); }
std::string_view input_register_name(int number) { return name_at(kInputNames, number); }

std::optional<int> parameter_register(std::string_view name) {
    for (int reg = hreg::NHWD_TIMEOUT_S; reg <= hreg::CMD; ++reg) {
        if (kHoldingNames[static_cast<std::size_t>(reg)] == name) return reg;
    }
    return std::nullopt;
}

std::string format_power_mask(int value) {
    switch (value) {
    case 0x0000: return "0";
    case 0x0010: return "bit[04]";
    case 0x0001: return "bit[00]";
    default: return std::to_string(value);
    }
}

std::string format_internal_mask(int value) {
    switch (value) {
    case 0x0000: return "0";
    case 0x0010: return "0+bit[04]";
    case 0x0011: return "1+bit[04]";
    case 0x0012: return "2+bit[04]";
    case 0x0013: return "3+bit[04]";
    default: return std::to_string(value);
    }
}

int baud_code(long long baudrate) { return static_cast<int>(baudrate / 100); }

int parity_code_from_text(std::string_view text) {
    if (text == "Четность") return 1;
    if (text == "Нечетность") return 2;
    return 0;
}

int stop_bits_code_from_text(std::string_view text) { return text == "2" ? 2 : 1; }

std::string parity_text_from_code(int code) {
    switch (code) {
    case 0: return "Нет";
    case 1: return "Четность";
    case 2: return "Нечетность";
    default: return "Неизвестно (" + std::to_string(code) + ")";
    }
}

std::string stop_bits_text_from_code(int code) {
    switch (code) {
    case 1: return "1";
    case 2: return "2";
    default: return "Неизвестно (" + std::to_string(code) + ")";
    }
}

bool channel_is_open(int value) { return value == 1; }

}  // namespace ttr
