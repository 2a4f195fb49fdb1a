#include "device_simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iostream>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "bus.h"
#include "collision.h"
#include "link/baud_rates.h"

namespace ttr::sim {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

[[noreturn]] void throw_os(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

void replace_crc(Bytes& frame) {
    if (frame.size() < 2) return;
    frame.resize(frame.size() - 2);
    const std::uint16_t crc = calculate_crc16(frame);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

bool crc_ok(const Bytes& frame) { return frame.size() >= 4 && passes_crc_test(frame); }

microseconds byte_time(const DeviceSettings& s) {
    return microseconds(1000000LL * bits_per_byte(s) / std::max(s.baudrate, 1));
}

// The slave side as a tool would set it: raw bytes at the device's speed.
void set_line(int fd, const DeviceSettings& s) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) throw_os("tcgetattr");
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    if (s.stop_bits == StopBits::Two) tio.c_cflag |= CSTOPB;
    if (const auto speed = baud_constant(s.baudrate)) {
        ::cfsetispeed(&tio, *speed);
        ::cfsetospeed(&tio, *speed);
    }
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) throw_os("tcsetattr");
}

// While no tool has the slave side open, the master reports a hang-up and
// cannot tell when a tool opens it: it is looked at again this often. The
// simulator keeps no slave descriptor of its own, as a process holding the
// node open is another program to the tool's replug wait.
constexpr std::chrono::milliseconds kReopenLook{5};

// What goes out for one answered request, after the faults.
struct Plan {
    std::vector<Bytes> chunks;
    microseconds delay{0};
    std::chrono::milliseconds gap{0};
};

}  // namespace

std::string to_string(Handling handling) {
    switch (handling) {
        case Handling::Answered: return "answered";
        case Handling::Silenced: return "silenced";
        case Handling::Malformed: return "malformed";
        case Handling::OtherAddress: return "other address";
        case Handling::Collided: return "several modules answered at once";
        case Handling::WrongLine: return "wrong baud rate or stop bits";
        case Handling::BadCrc: return "bad CRC";
        case Handling::HungUp: return "hung up";
        case Handling::Babbling: return "babbling";
    }
    return "?";
}

struct DeviceSimulator::Impl {
    explicit Impl(SimulatorOptions options);
    ~Impl();

    void run();
    // Sleeps until `deadline`, taking in whatever arrives meanwhile (with
    // `until_input`, only until something arrives); false when a stop or a
    // hang-up was asked.
    bool pause_until(Clock::time_point deadline, bool until_input = false);
    // The time of the next byte of a babble under way (max when none); sends
    // the byte that is due, if any.
    Clock::time_point babble(Clock::time_point now);
    void read_input();
    // The next whole frame and the time of its first byte, if one is there:
    // 8 bytes with a good CRC (every request of the tool), or whatever came
    // before a silence of 3.5 characters (at least 2 ms).
    std::optional<std::pair<Bytes, Clock::time_point>> take_frame(Clock::time_point now);
    microseconds gap() const;
    // Whether a module at `s` hears what comes at the line the tool set.
    bool line_matches(const DeviceSettings& s) const;
    std::optional<Fault> pick_fault(const Bytes& request);  // caller holds mutex
    bool handle(const Bytes& request, Clock::time_point first);  // false: hung up
    bool send(const Bytes& bytes, microseconds per_byte);
    void record(Frame frame);
    void hang_up_now();
    void close_port();

    int master = -1;
    int wake = -1;      // eventfd: stop or hang-up asked
    std::string path;
    std::function<void(const Frame&)> on_frame;

    mutable std::mutex mutex;                 //!< guards the fields from here to `finished`
    mutable std::condition_variable changed;  //!< frames, hung or finished changed
    Bus bus;
    Timing timing;
    std::vector<FaultRule> rules;
    std::vector<Frame> frames;
    bool hung = false;
    bool finished = false;  // the thread has ended
    // A babble under way: its next byte, its pace and its end (max: none).
    std::optional<Clock::time_point> babble_next;
    Clock::duration babble_every{};
    Clock::time_point babble_end = Clock::time_point::max();
    std::size_t babbled = 0;

    std::atomic<bool> stopping{false};
    std::atomic<bool> hangup_asked{false};
    std::thread thread;

    // Bytes not yet cut into a frame; the thread's alone.
    Bytes rx;
    Clock::time_point rx_first, rx_last;
};

DeviceSimulator::Impl::Impl(SimulatorOptions options)
    : on_frame(std::move(options.on_frame)),
      bus(options.settings, options.addresses, options.more_modules),
      timing(options.timing),
      rules(std::move(options.faults)) {
    // Close-on-exec from the start: a child the process forks meanwhile
    // must not keep the node open.
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0) throw_os("posix_openpt");
    try {
        char name[256] = {};
        if (::grantpt(master) != 0 || ::unlockpt(master) != 0) throw_os("unlockpt");
        if (::ptsname_r(master, name, sizeof name) != 0) throw_os("ptsname_r");
        path = name;
        wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) throw_os("eventfd");
        // Open only to set the line: the terminal keeps its settings while
        // the master stays open, for every tool that opens it afterwards.
        const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (slave < 0) throw_os("open");
        try {
            set_line(slave, options.settings);
        } catch (...) {
            ::close(slave);
            throw;
        }
        ::close(slave);
    } catch (...) {
        if (wake >= 0) ::close(wake);
        close_port();
        throw;
    }
    thread = std::thread([this] { run(); });
}

DeviceSimulator::Impl::~Impl() {
    if (wake >= 0) ::close(wake);
    close_port();
}

void DeviceSimulator::Impl::close_port() {
    if (master >= 0) ::close(master);
    master = -1;
}

void DeviceSimulator::Impl::hang_up_now() {
    std::lock_guard lock(mutex);
    close_port();
    hung = true;
    changed.notify_all();
}

void DeviceSimulator::Impl::run() {
    try {
        while (!stopping && !hangup_asked) {
            if (auto request = take_frame(Clock::now())) {
                if (!handle(request->first, request->second)) break;
                continue;
            }
            const auto deadline = rx.empty() ? Clock::time_point::max() : rx_last + gap();
            if (!pause_until(deadline, true)) break;
        }
    } catch (const std::exception& e) {
        std::cerr << "simulator stopped: " << e.what() << '\n';
    }
    if (hangup_asked && !stopping) hang_up_now();
    std::lock_guard lock(mutex);
    finished = true;
    changed.notify_all();
}

Clock::time_point DeviceSimulator::Impl::babble(Clock::time_point now) {
    std::lock_guard lock(mutex);
    if (!babble_next) return Clock::time_point::max();
    if (now >= babble_end) {
        babble_next.reset();
        return Clock::time_point::max();
    }
    if (now >= *babble_next) {
        // Under the lock, so that no byte follows stop_babbling(). Nobody
        // reading the other side: the byte is lost, as on an idle bus.
        const std::uint8_t noise = 0xFF;
        if (master >= 0 && ::write(master, &noise, 1) == 1) ++babbled;
        // A late wake-up sends one byte, not the ones it missed.
        *babble_next += babble_every;
        if (*babble_next <= now) *babble_next = now + babble_every;
    }
    return *babble_next;
}

bool DeviceSimulator::Impl::pause_until(Clock::time_point deadline, bool until_input) {
    // A port that reports a hang-up (nobody has the slave open) or an error
    // is left alone for a moment, not polled in a busy loop.
    auto listen_at = Clock::time_point::min();
    while (true) {
        timespec left{};
        timespec* timeout = nullptr;
        const auto now = Clock::now();
        if (now >= deadline) return true;
        const bool listen = now >= listen_at;
        const auto wake_at = std::min({deadline, babble(now), listen ? Clock::time_point::max() : listen_at});
        if (wake_at != Clock::time_point::max()) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wake_at - now).count();
            left.tv_sec = static_cast<time_t>(ns / 1000000000);
            left.tv_nsec = static_cast<long>(ns % 1000000000);
            timeout = &left;
        }
        pollfd fds[2] = {{wake, POLLIN, 0}, {listen ? master : -1, POLLIN, 0}};
        const int ready = ::ppoll(fds, 2, timeout, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw_os("ppoll");
        }
        if (fds[0].revents != 0) return false;
        if (fds[1].revents & POLLIN) {
            read_input();
            if (until_input) return true;
        } else if (fds[1].revents != 0) {
            listen_at = Clock::now() + kReopenLook;
        }
    }
}

void DeviceSimulator::Impl::read_input() {
    std::uint8_t buffer[256];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) return;
    const auto now = Clock::now();
    if (rx.empty()) rx_first = now;
    rx_last = now;
    rx.insert(rx.end(), buffer, buffer + n);
}

microseconds DeviceSimulator::Impl::gap() const {
    DeviceSettings s;
    {
        std::lock_guard lock(mutex);
        s = bus.at(0).settings();
    }
    return std::max(byte_time(s) * 7 / 2, microseconds(2000));
}

std::optional<std::pair<Bytes, Clock::time_point>> DeviceSimulator::Impl::take_frame(Clock::time_point now) {
    constexpr std::size_t kRequestSize = 8;
    constexpr std::size_t kNoiseLimit = 256;
    if (rx.empty()) return std::nullopt;
    std::size_t size = 0;
    if (rx.size() >= kRequestSize && crc_ok(Bytes(rx.begin(), rx.begin() + kRequestSize))) {
        size = kRequestSize;
    } else if (now - rx_last >= gap() || rx.size() >= kNoiseLimit) {
        size = rx.size();
    } else {
        return std::nullopt;
    }
    std::pair<Bytes, Clock::time_point> frame{Bytes(rx.begin(), rx.begin() + static_cast<long>(size)), rx_first};
    rx.erase(rx.begin(), rx.begin() + static_cast<long>(size));
    rx_first = rx_last;  // the rest came with the last read
    return frame;
}

bool DeviceSimulator::Impl::line_matches(const DeviceSettings& s) const {
    // On the master side, tcgetattr reports the slave's settings: the ones
    // the tool set. The driver clears PARENB, so parity cannot be compared.
    termios tio{};
    if (::tcgetattr(master, &tio) != 0) return false;
    const auto rate = baudrate_of(::cfgetospeed(&tio));
    const bool two = (tio.c_cflag & CSTOPB) != 0;
    return rate == s.baudrate && two == (s.stop_bits == StopBits::Two);
}

std::optional<Fault> DeviceSimulator::Impl::pick_fault(const Bytes& request) {
    const int function = request[1];
    const int address = request[0];
    const std::optional<int> reg =
        request.size() >= 6 ? std::optional<int>(request[2] * 256 + request[3]) : std::nullopt;
    std::optional<Fault> hit;
    for (auto& rule : rules) {
        if (rule.function && *rule.function != function) continue;
        if (rule.reg && rule.reg != reg) continue;
        if (rule.address && *rule.address != address) continue;
        if (rule.after > 0) {
            --rule.after;
            continue;
        }
        if (rule.times == 0 || hit) continue;
        hit = rule.fault;
        if (rule.times > 0) --rule.times;
    }
    return hit;
}

namespace {

// How the reply goes out once a fault has spoiled it.
Plan spoil(const Bytes& request, Bytes reply, const std::optional<Fault>& fault, int own_address,
           microseconds delay) {
    Plan plan{{}, delay, {}};
    if (fault) {
        std::visit(Overloaded{
                       [&](const fault::Late& f) { plan.delay = f.delay; },
                       [&](const fault::Cut& f) { reply.resize(std::min(f.keep, reply.size())); },
                       [&](const fault::Split& f) {
                           if (f.first < reply.size()) {
                               plan.chunks.emplace_back(reply.begin(), reply.begin() + static_cast<long>(f.first));
                               reply.erase(reply.begin(), reply.begin() + static_cast<long>(f.first));
                               plan.gap = f.gap;
                           }
                       },
                       [&](const fault::BadCrc&) { reply.back() ^= 0xFF; },
                       [&](const fault::WrongAddress& f) {
                           reply[0] = static_cast<std::uint8_t>(f.address.value_or(own_address + 1));
                           replace_crc(reply);
                       },
                       [&](const fault::Garbage& f) { reply.insert(reply.begin(), f.bytes.begin(), f.bytes.end()); },
                       [&](const fault::Echo&) { reply.insert(reply.begin(), request.begin(), request.end()); },
                       [&](const fault::Twice&) {
                           const Bytes once = reply;
                           reply.insert(reply.end(), once.begin(), once.end());
                       },
                       [&](const fault::ByteCount& f) {
                           if (reply.size() == 7) {
                               reply[2] = static_cast<std::uint8_t>(f.count);
                               replace_crc(reply);
                           }
                       },
                       [&](const fault::Value& f) {
                           // A read reply holds its value at bytes 3-4, a write's echo at 4-5.
                           const std::size_t at = reply.size() == 7 ? 3 : reply.size() == 8 ? 4 : 0;
                           if (at != 0) {
                               reply[at] = static_cast<std::uint8_t>(f.value >> 8);
                               reply[at + 1] = static_cast<std::uint8_t>(f.value & 0xFF);
                               replace_crc(reply);
                           }
                       },
                       [](const auto&) {},  // the others leave no reply to spoil
                   },
                   *fault);
    }
    if (!reply.empty()) plan.chunks.push_back(std::move(reply));
    return plan;
}

}  // namespace

bool DeviceSimulator::Impl::handle(const Bytes& request, Clock::time_point first) {
    Handling handling = Handling::Answered;
    Plan plan;
    DeviceSettings line;
    Timing t;
    std::vector<Slave*> moved;  // their new settings apply once the reply is out
    {
        std::lock_guard lock(mutex);
        t = timing;
        const auto to = bus.deliver(request.empty() ? -1 : request[0], crc_ok(request),
                                    [this](const DeviceSettings& s) { return line_matches(s); });
        line = to.addressed.empty() ? bus.at(0).settings() : to.addressed.front()->settings();
        if (!to.heard) {
            handling = Handling::WrongLine;  // a real device hears only noise
        } else if (!crc_ok(request)) {
            handling = Handling::BadCrc;
        } else if (to.addressed.empty()) {
            handling = Handling::OtherAddress;
        } else {
            const auto fault = pick_fault(request);
            if (fault && std::holds_alternative<fault::Silence>(*fault)) {
                handling = Handling::Silenced;
            } else if (fault && std::holds_alternative<fault::Babble>(*fault)) {
                handling = Handling::Babbling;
                const auto& b = std::get<fault::Babble>(*fault);
                babble_every = b.every;
                babble_next = Clock::now() + babble_every;
                babble_end = b.lasting ? Clock::now() + *b.lasting : Clock::time_point::max();
            } else if (fault && std::holds_alternative<fault::HangUp>(*fault)) {
                handling = Handling::HungUp;
            } else if (fault && std::holds_alternative<fault::Exception>(*fault)) {
                plan = spoil(request, Slave::exception_reply(request, std::get<fault::Exception>(*fault).code),
                             std::nullopt, line.address, t.response_delay);
            } else {
                // Each module at the address carries the request out.
                std::vector<Bytes> replies;
                for (Slave* slave : to.addressed) {
                    auto answer = slave->answer(request);
                    if (answer.settings_changed) moved.push_back(slave);
                    if (!answer.reply.empty()) replies.push_back(std::move(answer.reply));
                }
                if (replies.empty()) {
                    handling = Handling::Malformed;
                } else {
                    if (replies.size() > 1) handling = Handling::Collided;
                    plan = spoil(request, collide(replies, line), fault, line.address, t.response_delay);
                }
            }
        }
    }
    record({Direction::Received, first, request, handling});
    if (handling == Handling::HungUp) {
        hang_up_now();
        return false;
    }
    if (handling != Handling::Answered && handling != Handling::Collided) return true;

    const microseconds per_byte = t.transfer_time ? byte_time(line) : microseconds(0);
    // The request was still on the wire until its last byte.
    const auto request_end = first + per_byte * static_cast<long>(request.size());
    bool going = pause_until(request_end + plan.delay);
    for (std::size_t i = 0; going && i < plan.chunks.size(); ++i) {
        if (i > 0) going = pause_until(Clock::now() + plan.gap);
        if (going) going = send(plan.chunks[i], per_byte);
    }
    // A new address or line takes effect once the echo is out, as on the
    // real device; the echo itself went out on the old ones.
    if (!moved.empty()) {
        std::lock_guard lock(mutex);
        for (Slave* slave : moved) slave->apply_settings();
    }
    return true;
}

bool DeviceSimulator::Impl::send(const Bytes& bytes, microseconds per_byte) {
    const auto start = Clock::now();
    // The frame is stamped just before the write that puts out its last
    // byte: a thread preempted after that write cannot make the stamp late,
    // so a gap measured from it to the next request is never understated.
    auto last_write = start;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Paced: each byte leaves when its bits have been on the wire.
        std::size_t upto = bytes.size();
        if (per_byte.count() > 0) {
            if (!pause_until(start + per_byte * static_cast<long>(done + 1))) return false;
            upto = done + 1;
        }
        last_write = Clock::now();
        const ssize_t n = ::write(master, bytes.data() + done, upto - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            // Nobody reads the other side and its buffer is full: the bytes
            // are lost, as on a bus nobody listens to.
            break;
        } else if (n < 0 && errno != EINTR) {
            throw_os("write");
        }
    }
    if (done > 0) record({Direction::Sent, last_write, Bytes(bytes.begin(), bytes.begin() + static_cast<long>(done))});
    return true;
}

void DeviceSimulator::Impl::record(Frame frame) {
    {
        std::lock_guard lock(mutex);
        frames.push_back(frame);
        changed.notify_all();
    }
    if (on_frame) on_frame(frame);
}

// --- the public face ---

DeviceSimulator::DeviceSimulator(SimulatorOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

DeviceSimulator::~DeviceSimulator() { stop(); }

const std::string& DeviceSimulator::port_path() const { return impl_->path; }

std::size_t DeviceSimulator::module_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->bus.size();
}

DeviceSettings DeviceSimulator::settings(std::size_t module) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->bus.at(module).settings();
}

int DeviceSimulator::holding(int reg, std::size_t module) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->bus.at(module).holding(reg);
}

int DeviceSimulator::input(int reg, std::size_t module) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->bus.at(module).input(reg);
}

void DeviceSimulator::set_holding(int reg, int value, std::size_t module) {
    std::lock_guard lock(impl_->mutex);
    impl_->bus.at(module).set_holding(reg, static_cast<std::uint16_t>(value & 0xFFFF));
}

void DeviceSimulator::set_input(int reg, int value, std::size_t module) {
    std::lock_guard lock(impl_->mutex);
    impl_->bus.at(module).set_input(reg, static_cast<std::uint16_t>(value & 0xFFFF));
}

void DeviceSimulator::set_timing(const Timing& timing) {
    std::lock_guard lock(impl_->mutex);
    impl_->timing = timing;
}

void DeviceSimulator::add_fault(FaultRule rule) {
    std::lock_guard lock(impl_->mutex);
    impl_->rules.push_back(std::move(rule));
}

void DeviceSimulator::clear_faults() {
    std::lock_guard lock(impl_->mutex);
    impl_->rules.clear();
    impl_->babble_next.reset();
}

void DeviceSimulator::stop_babbling() {
    std::lock_guard lock(impl_->mutex);
    impl_->babble_next.reset();
}

std::size_t DeviceSimulator::babbled() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->babbled;
}

void DeviceSimulator::hang_up() {
    impl_->hangup_asked = true;
    const std::uint64_t one = 1;
    if (::write(impl_->wake, &one, sizeof one) < 0) { /* already signalled */ }
    std::unique_lock lock(impl_->mutex);
    impl_->changed.wait(lock, [&] { return impl_->hung || impl_->finished; });
    if (!impl_->hung) {  // the thread had ended already: nobody else uses the port
        impl_->close_port();
        impl_->hung = true;
    }
}

bool DeviceSimulator::hung_up() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->hung;
}

std::vector<Frame> DeviceSimulator::frames() const {
    std::vector<Frame> out;
    {
        std::lock_guard lock(impl_->mutex);
        out = impl_->frames;
    }
    // Received frames carry the time of their first byte, which may come
    // before a reply that was recorded earlier.
    std::stable_sort(out.begin(), out.end(), [](const Frame& a, const Frame& b) { return a.time < b.time; });
    return out;
}

namespace {
std::vector<Frame> only(std::vector<Frame> all, Direction direction) {
    std::erase_if(all, [&](const Frame& f) { return f.direction != direction; });
    return all;
}
}  // namespace

std::vector<Frame> DeviceSimulator::received() const { return only(frames(), Direction::Received); }
std::vector<Frame> DeviceSimulator::sent() const { return only(frames(), Direction::Sent); }

void DeviceSimulator::clear_frames() {
    std::lock_guard lock(impl_->mutex);
    impl_->frames.clear();
}

bool DeviceSimulator::wait_for(Direction direction, std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] {
        const auto n = std::count_if(impl_->frames.begin(), impl_->frames.end(),
                                     [&](const Frame& f) { return f.direction == direction; });
        return static_cast<std::size_t>(n) >= count;
    });
}

void DeviceSimulator::stop() {
    impl_->stopping = true;
    const std::uint64_t one = 1;
    if (::write(impl_->wake, &one, sizeof one) < 0) { /* already signalled */ }
    if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace ttr::sim
