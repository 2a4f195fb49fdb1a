#include "link/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>

#include "link/baud_rates.h"
#include "link/port_list.h"

#ifdef __linux__
#include <linux/serial.h>
#endif

namespace ttr {

PortCause cause_of_os_error(int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return PortCause::NoSuchPort;
    case ENOTTY:
    case EISDIR: return PortCause::NotSerial;
    case EBUSY:
    case EWOULDBLOCK: return PortCause::Busy;
    case EACCES:
    case EPERM: return PortCause::NoAccess;
    case EIO: return PortCause::Unplugged;
    case EBADF: return PortCause::NotOpen;
    case ETIMEDOUT: return PortCause::Stalled;
    default: return PortCause::Other;
    }
}

int os_error_of(PortCause cause) {
    switch (cause) {
    case PortCause::NoSuchPort: return ENOENT;
    case PortCause::NotSerial: return ENOTTY;
    case PortCause::Busy: return EBUSY;
    case PortCause::NoAccess: return EACCES;
    case PortCause::Unplugged: return EIO;
    case PortCause::NotOpen: return EBADF;
    case PortCause::Stalled: return ETIMEDOUT;
    case PortCause::Other: break;
    }
    return EIO;
}

std::string os_error_text(int error) { return std::strerror(error); }

namespace {

[[noreturn]] void fail(int error) { throw LinkError(describe_os_error(error), cause_of_os_error(error)); }

[[noreturn]] void fail_at(const std::string& path, int error) {
    throw LinkError(path + ": " + describe_os_error(error), cause_of_os_error(error));
}

bool is_pseudo_terminal(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    return is_pseudo_terminal_major(major(st.st_rdev));
}

// A pseudo-terminal's driver clears PARENB, and glibc then reports the whole
// tcsetattr as failed although everything else was applied. There is no
// parity on such a line, so that alone is no reason to refuse the port.
bool only_parity_dropped_by_pty(int fd, const termios& wanted) {
    termios now{};
    if (!(wanted.c_cflag & PARENB) || !is_pseudo_terminal(fd) || ::tcgetattr(fd, &now) != 0) return false;
    const tcflag_t others = ~static_cast<tcflag_t>(PARENB | PARODD);
    return (now.c_cflag & others) == (wanted.c_cflag & others);
}

void apply_settings(int fd, const std::string& path, const LineSettings& settings, speed_t speed) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) fail_at(path, errno);
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    if (settings.parity != Parity::None) tio.c_cflag |= PARENB;
    if (settings.parity == Parity::Odd) tio.c_cflag |= PARODD;
    if (settings.stop_bits == StopBits::Two) tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // Reads only take what is there; the exchange decides how long to wait.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) {
        fail_at(path, errno);
    }
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        const int error = errno;
        if (error != EINVAL || !only_parity_dropped_by_pty(fd, tio)) fail_at(path, error);
    }
    // tcsetattr succeeds when any part was applied; a driver may still have
    // refused the speed, which only reading back shows.
    termios now{};
    if (::tcgetattr(fd, &now) != 0) fail_at(path, errno);
    if (::cfgetospeed(&now) != speed) {
        throw LinkError(path + ": драйвер не принял скорость " + std::to_string(settings.baudrate) +
                        " бод");
    }
}

// A driver that cannot do it (a pseudo-terminal, a board UART) says so
// with an error; the port works all the same, only later.
bool request_low_latency(int fd) {
#if defined(__linux__) && defined(TIOCGSERIAL) && defined(ASYNC_LOW_LATENCY)
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0) return false;
    if (serial.flags & ASYNC_LOW_LATENCY) return true;
    serial.flags |= ASYNC_LOW_LATENCY;
    return ::ioctl(fd, TIOCSSERIAL, &serial) == 0;
#else
    (void)fd;
    return false;
#endif
}

int open_exclusive(const std::string& path, bool read_only = false) {
    const int fd = ::open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fail_at(path, errno);  // EBUSY: TIOCEXCL of another holder
    try {
        // A regular file, a FIFO or a directory opens but is no line at all.
        struct stat st {};
        if (::fstat(fd, &st) != 0) fail_at(path, errno);
        if (!S_ISCHR(st.st_mode)) fail_at(path, ENOTTY);
        // TIOCEXCL alone does not stop root; flock does, and it conflicts
        // between any two open file descriptions, in this process or another.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) fail_at(path, errno);
    } catch (...) {
        ::close(fd);
        throw;
    }
    return fd;
}

}  // namespace

bool probe_low_latency(const std::string& path) {
    const int fd = open_exclusive(path);
    const bool set = request_low_latency(fd);
    ::close(fd);
    return set;
}

void SerialPort::open_as(const std::string& path, const LineSettings& settings, bool read_only) {
    close();
    const auto speed = baud_constant(settings.baudrate);
    if (!speed) refuse_baud(path, settings.baudrate);
    const int fd = open_exclusive(path, read_only);
    try {
        if (::ioctl(fd, TIOCEXCL) != 0) fail_at(path, errno);
        apply_settings(fd, path, settings, *speed);
    } catch (...) {
        ::close(fd);
        throw;
    }
    low_latency_ = request_low_latency(fd);
    fd_ = fd;
    read_only_ = read_only;
    path_ = path;
    settings_ = settings;
}

void SerialPort::close() {
    if (fd_ < 0) return;
    // A stalled line would hold close() until the driver's closing wait
    // (30 s on most serial drivers) has passed: what it never sent goes.
    if (stalled_) ::tcflush(fd_, TCOFLUSH);
    // The exclusive flag belongs to the terminal, not to this descriptor; a
    // pseudo-terminal kept open by its other side would keep refusing
    // everyone else after we are gone.
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    stalled_ = false;
}

bool SerialPort::is_open() const {
    if (fd_ < 0 || stalled_) return false;
    pollfd p{fd_, 0, 0};
    if (::poll(&p, 1, 0) < 0) return errno == EINTR;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

void SerialPort::write_all(const Bytes& bytes, Clock::time_point deadline) {
    if (fd_ < 0 || stalled_ || read_only_) fail(EBADF);
    const auto start = Clock::now();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) fail(errno);
        // The output buffer is full: wait until it drains, but not past the
        // deadline; a stalled adapter would otherwise hold the link lock
        // (and with it "ОТКЛЮЧИТЬ") for ever.
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) stall(start);
        pollfd p{fd_, POLLOUT, 0};
        const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        if (::poll(&p, 1, ms) < 0 && errno != EINTR) fail(errno);
        if (p.revents & (POLLERR | POLLNVAL)) fail(EIO);
    }
}

std::size_t SerialPort::bytes_waiting() {
    if (fd_ < 0) fail(EBADF);
    int n = 0;
    if (::ioctl(fd_, FIONREAD, &n) != 0) fail(errno);
    return static_cast<std::size_t>(std::max(n, 0));
}

Bytes SerialPort::read_exact(std::size_t n) {
    if (fd_ < 0) fail(EBADF);
    Bytes out(n);
    std::size_t done = 0;
    const int timeout_ms = static_cast<int>(std::lround(std::max(settings_.timeout_s, 0.0) * 1000));
    while (done < n) {
        const ssize_t got = ::read(fd_, out.data() + done, n - done);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
            continue;
        }
        if (got == 0) fail(EIO);  // a terminal reads end-of-file only once hung up
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) fail(errno);
        // Callers ask for bytes that are already waiting, so this is rare:
        // the read time-out bounds it, as it would a plain serial read.
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeout_ms);
        if (ready < 0 && errno != EINTR) fail(errno);
        if (ready == 0) break;
    }
    out.resize(done);
    return out;
}

bool SerialPort::wait_readable(std::chrono::milliseconds timeout) {
    if (fd_ < 0) fail(EBADF);
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(timeout.count(), 0)));
    if (ready < 0) {
        if (errno == EINTR) return false;
        fail(errno);
    }
    if (p.revents & POLLIN) return true;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) fail(EIO);
    return false;
}

void SerialPort::discard_buffers() {
    if (fd_ < 0) fail(EBADF);
    if (::tcflush(fd_, TCIOFLUSH) != 0) fail(errno);
}

// tcdrain() has no time limit, so the output queue is watched instead until
// it is empty (TIOCOUTQ) and, where the driver tells, until the last
// character has left the transmitter (TIOCSERGETLSR); a driver that tells
// neither (a pseudo-terminal: its bytes are passed on at once) counts as
// drained.
bool SerialPort::drain(Clock::time_point deadline) {
    if (fd_ < 0 || stalled_) return false;
    const auto start = Clock::now();
    // One character time at the line's speed, and at least 50 us: the reply
    // time is counted from here, so the steps stay short.
    const auto step = std::max(std::chrono::microseconds(50),
                               std::chrono::microseconds(11'000'000LL / std::max(settings_.baudrate, 1)));
    for (;;) {
        int queued = 0;
        if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bool sent = queued <= 0;
#ifdef TIOCSERGETLSR
        unsigned int lsr = 0;
        if (sent && ::ioctl(fd_, TIOCSERGETLSR, &lsr) == 0) sent = (lsr & TIOCSER_TEMT) != 0;
#endif
        if (sent) return true;
        if (Clock::now() >= deadline) stall(start);
        std::this_thread::sleep_for(step);
    }
}

}  // namespace ttr
