/*
 * Translates between plain baud rates and the termios constants by scanning one table in either
 * direction. A rate or constant outside the table gives no value, so callers must handle that
 * case.
 */
#include "link/baud_rates.h"

#include <utility>

namespace ttr {

namespace {

// The rates under #ifdef exist only where the platform's termios.h defines their constants, so
// which of them are supported is settled at compile time.
constexpr std::pair<int, speed_t> kRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
#ifdef B1152000
    {1152000, B1152000},
#endif
#ifdef B1500000
    {1500000, B1500000},
#endif
#ifdef B2000000
    {2000000, B2000000},
#endif
};

}  // namespace

std::optional<speed_t> baud_constant(int baudrate) {
    for (const auto& [rate, constant] : kRates) {
        if (rate == baudrate) return constant;
    }
    return std::nullopt;
}

// B0, the termios hang-up request, has no entry and so yields no value.
std::optional<int> baudrate_of(speed_t constant) {
    for (const auto& [rate, c] : kRates) {
        if (c == constant) return rate;
    }
    return std::nullopt;
}

}  // namespace ttr
