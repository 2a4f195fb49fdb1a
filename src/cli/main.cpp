#include <iostream>

#include "cli/cli.h"
#include "cli/platform.h"

int main(int argc, char** argv) {
    namespace platform = ttr::cli::platform;
    platform::install_interrupt_handler();
    ttr::cli::Io io(std::cout, std::cerr);
    io.err_is_terminal = platform::stderr_is_terminal();
    io.err_columns = platform::stderr_columns;
    io.interrupted = platform::interrupted;
    io.sleep_until = platform::sleep_until;
    return ttr::cli::run(platform::arguments(argc, argv), io);
}
