// Switches the C library's locale to Russian for one test, as Qt's
// application object does on a Russian desktop: printf and strtod then write
// and read a decimal comma. The earlier locale comes back at the end.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace ttr::testing {

class RussianLocale {
public:
    RussianLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {
        active_ = std::setlocale(LC_ALL, "ru_RU.UTF-8") != nullptr &&
                  std::strcmp(std::localeconv()->decimal_point, ",") == 0;
    }
    ~RussianLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    RussianLocale(const RussianLocale&) = delete;
    RussianLocale& operator=(const RussianLocale&) = delete;

    bool active() const { return active_; }

private:
    std::string saved_;
    bool active_ = false;
};

}  // namespace ttr::testing

// Skips the test where the locale is not generated (scripts/install-deps.sh
// generates it).
#define TTR_REQUIRE_RUSSIAN_LOCALE(guard)                                                   \
    if (!(guard).active()) GTEST_SKIP() << "ru_RU.UTF-8 is not generated on this machine"
