// ttr-sim: the relay module on a pseudo-terminal, for demos and for trying
// the tool (or any Modbus master) without a device.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device_simulator.h"
#include "link/tcp_transport.h"
#include "tcp_gateway.h"
#include "modbus/registers.h"

namespace {

using namespace ttr::sim;

// Exit status for a command line that parse() rejects. A failure while the simulator starts or
// runs gives 1 instead, so a script can tell the two apart.
constexpr int kBadArguments = 2;

// The defaults in parentheses are plain text here, so a changed default has to be changed here
// too. The fault syntax is appended from fault_rule_help().
std::string help_text() {
    std::ostringstream out;
    out << "Usage: ttr-sim [OPTION]...\n"
           "Simulates the relay module (a Modbus RTU slave) on a pseudo-terminal.\n"
           "Prints the path of its port on the first line, then answers requests\n"
           "until SIGINT or SIGTERM. SIGUSR1 ends a babble fault under way.\n"
           "\n"
           "The device answers only when the port is set to its baud rate and stop\n"
           "bits. Parity cannot be checked: the pseudo-terminal driver always clears\n"
           "the parity bit, so requests are answered whatever parity the master set.\n"
           "Writes to registers 0 to 3 (address, baud rate / 100, parity code, stop\n"
           "bits) take effect after their echo.\n"
           "\n"
           "Several addresses put as many modules on the one bus, as on a multi-drop\n"
           "RS-485 line: each answers at its own address only, the others keep\n"
           "silent; the first has barcode 123456 and 25 °C, the next one more of\n"
           "each, and so on. Faults hit every module unless a fault names one\n"
           "with addr=A; a hang-up or a babble ends or floods the whole bus.\n"
           "\n"
           "Options:\n"
           "  --address N[,N...]   slave address, 1 to 255 (1); several, comma-separated:\n"
           "                       a module at each\n"
           "  --baud B             1200 2400 4800 9600 19200 38400 57600 115200 (9600)\n"
           "  --parity P           none, even or odd (none)\n"
           "  --stop-bits S        1 or 2 (1)\n"
           "  --response-delay MS  delay before each reply (5)\n"
           "  --no-transfer-time   frames take no time on the line\n"
           "  --fault FAULT        play a fault; may be given more than once\n"
           "  --live               the supply sags while the power channel is open and\n"
           "                       the module warms up; closed, it cools down again\n"
           "  --listen URL         serve over TCP instead: tcp://HOST:PORT (a Modbus TCP\n"
           "                       gateway in front of the module) or rtuovertcp://HOST:PORT\n"
           "                       (a transparent serial server); PORT 0 takes a free one.\n"
           "                       The first line is then the URL to connect to. Faults\n"
           "                       play on the module behind it, as through a real gateway\n"
           "                       (Modbus TCP answers exception 0x0B when nothing readable\n"
           "                       came back).\n"
           "  --idle-close MS      with --listen: close a connection idle this long\n"
           "  --verbose            print every frame on standard error\n"
           "  --help               print this text and exit\n"
           "  --version            print the version and exit\n"
           "\n"
           "Faults:\n"
        << fault_rule_help();
    return out.str();
}

// What parse() hands to main(). An empty `listen` means the pseudo-terminal is used directly.
// `idle_close` is kept apart from `listen` because --idle-close may come before --listen; main()
// joins the two once parsing is done.
struct Arguments {
    SimulatorOptions options;
    bool live = false;
    bool verbose = false;
    std::optional<GatewayOptions> listen;
    std::chrono::milliseconds idle_close{0};
    bool help = false;
    bool version = false;
};

// std::stoi stops at the first character it can't use and reports how far it got, so `used` is
// compared with the whole length: "96x" converts to 96 with `used` 2 of 3 and is refused.
int whole(const std::string& option, const std::string& text, int low, int high) {
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        // No digits at all and a number too large for an int both land here and get the same
        // message as a value out of range.
        used = 0;
    }
    if (used == 0 || used != text.size() || value < low || value > high) {
        throw std::invalid_argument(option + ": \"" + text + "\" is not a whole number from " +
                                    std::to_string(low) + " to " + std::to_string(high));
    }
    return value;
}

// "3,7,12": a module at each; the same address twice would be two modules
// answering at once.
std::vector<int> address_list(const std::string& option, const std::string& text) {
    std::vector<int> addresses;
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = text.find(',', from);
        // Without a further comma, `comma - from` is still larger than what is left, and substr()
        // stops at the end of the text. An empty piece, as in "3,,7" or "3,7,", reaches whole() as
        // "" and throws.
        const int address = whole(option, text.substr(from, comma - from), 1, 255);
        if (std::find(addresses.begin(), addresses.end(), address) != addresses.end()) {
            throw std::invalid_argument(option + ": address " + std::to_string(address) + " is given twice");
        }
        addresses.push_back(address);
        if (comma == std::string::npos) return addresses;
        from = comma + 1;
    }
}

// Goes through the arguments from left to right. A repeated option replaces the earlier value,
// except --fault, which adds a rule each time. The timing preset is set before the loop, so
// --response-delay and --no-transfer-time override it wherever they stand.
Arguments parse(const std::vector<std::string>& args) {
    Arguments result;
    result.options.timing = realistic_timing();
    auto& s = result.options.settings;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string option = args[i];
        std::optional<std::string> inline_value;
        // Splits at the first '=' only, so "--fault=late:600,reg=8" keeps "late:600,reg=8" as its
        // value.
        if (const auto eq = option.find('='); option.rfind("--", 0) == 0 && eq != std::string::npos) {
            inline_value = option.substr(eq + 1);
            option.resize(eq);
        }
        // Call this at most once per option: without an inline value each call moves `i` on and
        // uses up an argument. That is why branches that need the text twice keep it in a local.
        auto value = [&]() -> std::string {
            if (inline_value) return *inline_value;
            if (i + 1 >= args.size()) throw std::invalid_argument(option + " needs a value");
            return args[++i];
        };
        if (option == "--help" || option == "-h") {
            result.help = true;
        } else if (option == "--version" && !inline_value) {
            result.version = true;
        } else if (option == "--address") {
            result.options.addresses = address_list(option, value());
            s.address = result.options.addresses.front();
            // A single address travels in the settings alone. "3" leaves the list empty with
            // s.address 3, while "3,7" leaves {3, 7} with s.address 3.
            if (result.options.addresses.size() == 1) result.options.addresses.clear();
        } else if (option == "--baud") {
            const std::string text = value();
            s.baudrate = whole(option, text, 1, 1000000);
            // The baud register holds the rate divided by 100, so the remainder is checked first:
            // 9650 / 100 gives 96, which would otherwise pass as 9600.
            if (s.baudrate % 100 != 0 || !is_supported_baud_code(s.baudrate / 100)) {
                throw std::invalid_argument(option + ": " + text + " is not a rate the device supports");
            }
        } else if (option == "--parity") {
            const std::string text = value();
            if (text == "none") s.parity = ttr::Parity::None;
            else if (text == "even") s.parity = ttr::Parity::Even;
            else if (text == "odd") s.parity = ttr::Parity::Odd;
            else throw std::invalid_argument(option + ": \"" + text + "\" is not none, even or odd");
        } else if (option == "--stop-bits") {
            s.stop_bits = whole(option, value(), 1, 2) == 2 ? ttr::StopBits::Two : ttr::StopBits::One;
        } else if (option == "--response-delay") {
            result.options.timing.response_delay = std::chrono::milliseconds(whole(option, value(), 0, 60000));
        } else if (option == "--no-transfer-time" && !inline_value) {
            result.options.timing.transfer_time = false;
        } else if (option == "--fault") {
            result.options.faults.push_back(parse_fault_rule(value()));
        } else if (option == "--listen") {
            const std::string url = value();
            // Port 0 asks for a free one; the master's names never carry it.
            const bool any_port = url.size() > 2 && url.compare(url.size() - 2, 2, ":0") == 0;
            const auto gateway = ttr::parse_gateway(any_port ? url.substr(0, url.size() - 1) + "1" : url);
            if (!gateway) {
                throw std::invalid_argument(option + ": \"" + url + "\" is not tcp://HOST:PORT or rtuovertcp://HOST:PORT");
            }
            result.listen = GatewayOptions{gateway->scheme->kind, gateway->host, any_port ? 0 : gateway->port};
        } else if (option == "--idle-close") {
            // Starts at 1 because 0 is the value that stands when the option isn't given.
            result.idle_close = std::chrono::milliseconds(whole(option, value(), 1, 3600000));
        } else if (option == "--verbose" && !inline_value) {
            result.verbose = true;
        } else if (option == "--live" && !inline_value) {
            result.live = true;
        } else {
            // A flag with a value, such as "--live=1", ends here too, because its branch asks for
            // no inline value.
            throw std::invalid_argument("unknown option \"" + args[i] + "\"");
        }
    }
    return result;
}

// Set before main() runs, so frame times count from about the start of the program.
const auto g_start = std::chrono::steady_clock::now();

// Formats into a stream of its own, which leaves the flags of std::cerr unchanged and sends the
// finished text out in one piece.
void print_frame(const Frame& frame) {
    const auto ms = std::chrono::duration<double, std::milli>(frame.time - g_start).count();
    std::ostringstream line;
    line.setf(std::ios::fixed);
    line.precision(1);
    line << ms << " ms " << (frame.direction == Direction::Received ? "<- " : "-> ") << ttr::to_hex(frame.bytes);
    if (frame.direction == Direction::Received && frame.handling != Handling::Answered) {
        line << " (" << to_string(frame.handling) << ")";
    }
    std::cerr << line.str() << std::endl;
}

// Values that follow the power channel, for demos of the trend: open, the
// supply sags by 0.4 V and the module warms towards 55 °C (time constant two
// minutes); closed, the supply recovers and the module cools towards 25 °C.
// A few millivolts of ripple keep the supply line alive. Each module of a
// bus follows its own channel, its index in degrees warmer.
class LiveValues {
public:
    // The thread starts in the initializer list and uses `sim_` and `stop_` at once. Members are
    // initialized in the order they are declared, so `thread_` has to stay the last one.
    explicit LiveValues(DeviceSimulator& sim) : sim_(sim), thread_([this] { run(); }) {}
    // The flag must be set before the join, or run() would never return. The thread looks at it
    // once per round, so this can take a whole sleep of 200 ms.
    ~LiveValues() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        using namespace std::chrono_literals;
        // Has to match the sleep at the end of the loop; otherwise the time constant no longer
        // holds in real seconds.
        constexpr double kStepS = 0.2;
        constexpr double kTimeConstantS = 120;
        // Kept as fractions because one step is far below a degree. Reading the rounded register
        // back each round would hold 25 at 25 for good.
        std::vector<double> temperatures;
        for (std::size_t m = 0; m < sim_.module_count(); ++m) temperatures.push_back(sim_.input(ttr::ireg::INT_TEMP, m));
        // A fixed seed, so the ripple follows the same sequence on each run.
        std::minstd_rand noise(1);
        std::uniform_int_distribution<int> ripple(-15, 15);
        while (!stop_) {
            for (std::size_t m = 0; m < temperatures.size(); ++m) {
                const bool open = sim_.holding(ttr::hreg::INPUT, m) == 1;
                const double target = (open ? 55.0 : 25.0) + static_cast<double>(m);
                double& temperature = temperatures[m];
                // Closes 0.2 / 120 of the gap per round: from 25 towards 55 the first step is 30 *
                // 0.2 / 120 = 0.05 degrees. The steps shrink as the gap does, which gives the
                // exponential curve.
                temperature += (target - temperature) * kStepS / kTimeConstantS;
                sim_.set_input(ttr::ireg::INT_TEMP, static_cast<int>(std::lround(temperature)), m);
                sim_.set_input(ttr::ireg::VCC_MV, (open ? 11600 : 12000) + ripple(noise), m);
            }
            std::this_thread::sleep_for(200ms);
        }
    }

    // Not owned. main() declares the LiveValues after the simulator, so it is destroyed, and its
    // thread joined, first.
    DeviceSimulator& sim_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    try {
        args = parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "ttr-sim: " << e.what() << "\nTry 'ttr-sim --help'.\n";
        return kBadArguments;
    }
    // Looked at only after the whole command line has parsed, so "--help --bogus" is still an
    // error.
    if (args.help) {
        std::cout << help_text();
        return 0;
    }
    if (args.version) {
        std::cout << "ttr-sim " TTR_VERSION "\n";
        return 0;
    }
    if (args.verbose) args.options.on_frame = print_frame;

    // Signals are taken by sigwait below; blocked before the simulator's
    // thread starts, so that it inherits the mask and never gets them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGUSR1);
    // The threads started further down, the gateway's and the live values' included, must come
    // after this line as well. An unblocked SIGUSR1 would end the process by default.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        // Copied before the options are moved into the simulator, because the gateway below still
        // needs the line settings.
        const DeviceSettings line = args.options.settings;
        DeviceSimulator sim(std::move(args.options));
        std::optional<TcpGateway> gateway;
        if (args.listen) {
            args.listen->idle_close = args.idle_close;
            // The gateway opens the simulator's port as a master would, so it needs the device's
            // own baud rate and stop bits to get answers, and the simulator has to exist first.
            gateway.emplace(sim.port_path(), ttr::LineSettings{line.baudrate, line.parity, line.stop_bits, 0.1}, *args.listen);
        }
        // The first line; flushed for whoever waits on it.
        std::cout << (gateway ? gateway->url() : sim.port_path()) << std::endl;
        std::optional<LiveValues> live;
        if (args.live) live.emplace(sim);
        // SIGUSR1 ends a babble and the wait goes on; SIGINT, SIGTERM or a failing sigwait leaves
        // the loop.
        int received = 0;
        while (sigwait(&stop_signals, &received) == 0 && received == SIGUSR1) sim.stop_babbling();
        sim.stop();
    } catch (const std::exception& e) {
        std::cerr << "ttr-sim: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
