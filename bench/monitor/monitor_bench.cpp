// ttr-cli monitor on a saturated line: the traffic a 115200-baud 8N1 bus can
// carry (11520 bytes a second, no pause between frames), written into a
// pseudo-terminal as a USB adapter hands it over (a chunk a millisecond),
// read by ttr-cli monitor as its own process with its lines going to
// /dev/null; its CPU time over the run is the figure. Then the decoder and
// the line texts alone, in-process, as fast as they go. A plain program,
// run by hand.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "device/monitor_frames.h"
#include "device/monitor_text.h"
#include "device/values_csv.h"
#include "modbus/registers.h"

namespace {

using namespace ttr;
using Clock = std::chrono::steady_clock;

constexpr int kBytesPerSecond = 115200 / 10;

Bytes reply_of(int address, int function, int count, int seed) {
    Bytes b{static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(function), static_cast<std::uint8_t>(2 * count)};
    for (int i = 0; i < count; ++i) {
        b.push_back(0);
        b.push_back(static_cast<std::uint8_t>(seed + i));
    }
    append_crc(b);
    return b;
}

// A PLC's cycle over three modules: single reads, a read of five, a write
// and its echo, an exception, a damaged reply, a request with no reply.
Bytes traffic(std::size_t bytes) {
    Bytes out;
    int n = 0;
    const auto add = [&out](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
    while (out.size() < bytes) {
        for (int address : {1, 3, 5}) {
            add(create_modbus_command(address, 4, ireg::INT_TEMP, 1));
            add(reply_of(address, 4, 1, n++));
            add(create_modbus_command(address, 4, ireg::INT_TEMP, 5));
            add(reply_of(address, 4, 5, n++));
            const Bytes write = create_modbus_command(address, 6, hreg::CMD, n & 1);
            add(write);
            add(write);
        }
        add(create_modbus_command(1, 4, 100, 1));
        Bytes exception{1, 0x84, 2};
        append_crc(exception);
        add(exception);
        add(create_modbus_command(3, 4, ireg::VCC_MV, 1));
        Bytes damaged = reply_of(3, 4, 1, n++);
        damaged.back() ^= 0xFF;
        add(damaged);
        add(create_modbus_command(9, 4, ireg::INT_TEMP, 1));
    }
    return out;
}

double cpu_seconds(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The process on the pseudo-terminal for `seconds` of saturated line.
void process_run(const char* cli, int seconds) {
    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        std::exit(1);
    }
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(cli, cli, "monitor", "--port", name, "--baud", "115200", static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the port opened
    const Bytes line = traffic(static_cast<std::size_t>(kBytesPerSecond) * static_cast<std::size_t>(seconds));
    const auto start = Clock::now();
    std::size_t sent = 0;
    for (int ms = 1; sent < line.size(); ++ms) {
        const std::size_t due = std::min(line.size(), static_cast<std::size_t>(kBytesPerSecond) * static_cast<std::size_t>(ms) / 1000);
        while (sent < due) {
            const ssize_t n = ::write(master, line.data() + sent, due - sent);
            if (n > 0) sent += static_cast<std::size_t>(n);
        }
        std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(pid, SIGINT);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double cpu = cpu_seconds(usage);
    std::printf("process: %zu bytes in %.1f s (%.0f B/s), ttr-cli monitor CPU %.2f s = %.3f of a core, exit %d\n",
                line.size(), wall, static_cast<double>(line.size()) / wall, cpu, cpu / wall,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    ::close(master);
    ::close(slave);
}

// The decoder and the texts alone: how many seconds of saturated line a
// second of one core decodes.
void decoder_run() {
    const Bytes line = traffic(static_cast<std::size_t>(kBytesPerSecond) * 60);
    std::size_t transactions = 0, text_bytes = 0;
    const auto start = Clock::now();
    device::monitor::Decoder decoder({}, [&](device::monitor::Transaction&& t) {
        ++transactions;
        text_bytes += device::monitor::line(t, device::csv::local_time_text(t.request ? t.request->first / 1000 : 0), false).size();
    });
    constexpr std::size_t kChunk = 12;  // a millisecond of the line
    device::monitor::Micros at = 0;
    for (std::size_t i = 0; i < line.size(); i += kChunk, at += 1000) {
        decoder.feed(line.data() + i, std::min(kChunk, line.size() - i), at);
    }
    decoder.finish();
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("in-process: 60 s of line (%zu bytes, %zu transactions, %zu bytes of text) in %.3f s: %.4f of a core\n",
                line.size(), transactions, text_bytes, s, s / 60.0);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    decoder_run();
    process_run(TTR_CLI_PATH, seconds > 0 ? seconds : 30);
    return 0;
}
