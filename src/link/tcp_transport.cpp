/*
 * Carries the link's bytes over a TCP connection to a gateway, with small helpers hiding the
 * differences between Winsock and POSIX sockets. open() turns the path into a host and port with
 * parse_gateway(), then tries the addresses found for that host until one connects. The socket is
 * non-blocking: read_exact() and write_all() try it first and call wait_socket() only when it
 * would block. A failure during an exchange goes through lost(), which closes the socket and
 * throws, while a hang-up found by check_peer() is only noted in peer_closed_, so that callers can
 * tell the two apart.
 */
#include "link/tcp_transport.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace ttr {

namespace {

#ifdef _WIN32
using RawSocket = SOCKET;
int last_error() { return WSAGetLastError(); }
constexpr int kWouldBlock = WSAEWOULDBLOCK;
// Winsock reports a non-blocking connect still under way as WSAEWOULDBLOCK, where POSIX has
// EINPROGRESS, so both names share one value here.
constexpr int kInProgress = WSAEWOULDBLOCK;
constexpr int kRefused = WSAECONNREFUSED;
constexpr int kTimedOut = WSAETIMEDOUT;
bool no_route(int e) { return e == WSAEHOSTUNREACH || e == WSAENETUNREACH; }
void close_socket(RawSocket s) { ::closesocket(s); }
bool set_nonblocking(RawSocket s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}
// Leaves error untouched on success, so the caller has to set it to 0 first.
std::size_t pending(RawSocket s, int& error) {
    u_long n = 0;
    if (::ioctlsocket(s, FIONREAD, &n) != 0) error = last_error();
    return n;
}
std::string system_text(int error) {
    char text[512] = {};
    ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(error),
                     MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), text, sizeof text, nullptr);
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
    return s.empty() ? "error " + std::to_string(error) : s;
}
constexpr int kSendFlags = 0;
// Winsock is started once for the process and left running to its end.
void start_sockets() {
    // The initialiser runs once even when several threads open at the same time, and its result
    // stays: after a failed start each later call throws too.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw LinkError("сеть недоступна: Winsock не запущен");
}
// Waits for `events` (POLLRDNORM / POLLWRNORM); 1 ready, 0 time-out, -1 error.
int wait_socket(RawSocket s, bool for_write, int timeout_ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // Winsock reports a failed connect in the exception set, not as writable; without this set a
    // refused connection would look like a time-out.
    fd_set errors;
    FD_ZERO(&errors);
    FD_SET(s, &errors);
    // The microsecond field takes only the part below a second: 1500 ms becomes 1 s and 500000 us.
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    const int n = ::select(0, for_write ? nullptr : &set, for_write ? &set : nullptr, &errors, &tv);
    if (n < 0) return -1;
    return n > 0 ? 1 : 0;
}
#else
using RawSocket = int;
int last_error() { return errno; }
constexpr int kWouldBlock = EWOULDBLOCK;
constexpr int kInProgress = EINPROGRESS;
constexpr int kRefused = ECONNREFUSED;
constexpr int kTimedOut = ETIMEDOUT;
bool no_route(int e) { return e == EHOSTUNREACH || e == ENETUNREACH; }
void close_socket(RawSocket s) { ::close(s); }
bool set_nonblocking(RawSocket s) { return ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK) == 0; }
std::size_t pending(RawSocket s, int& error) {
    int n = 0;
    if (::ioctl(s, FIONREAD, &n) != 0) error = last_error();
    return static_cast<std::size_t>(std::max(n, 0));
}
std::string system_text(int error) { return std::strerror(error); }
constexpr int kSendFlags = MSG_NOSIGNAL;  // a closed connection is an error, not a signal
void start_sockets() {}
int wait_socket(RawSocket s, bool for_write, int timeout_ms) {
    pollfd p{s, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
    const int n = ::poll(&p, 1, timeout_ms);
    // A signal cuts the wait short and counts as a time-out; write_all() and read_exact() ignore
    // the result and simply try the socket again.
    if (n < 0) return errno == EINTR ? 0 : -1;
    // A hang-up or an error counts as ready too, whichever direction was asked for; the next call
    // on the socket tells which it was.
    return n > 0 ? 1 : 0;
}
#endif

RawSocket raw(unsigned long long s) { return static_cast<RawSocket>(s); }

int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
    // Rounded up, so that 0.3 ms left gives a wait of 1 ms and not 0, which would make a waiting
    // loop spin. A deadline already past gives 0, and no single wait is longer than 60 s.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
}

// What the operator reads first when the gateway cannot be reached.
std::string connect_cause(int error) {
    if (error == kRefused) return "соединение отклонено (на этом порту никто не слушает)";
    if (no_route(error)) return "нет маршрута до узла";
    // Prints the bare count with the unit for seconds after it, so kConnectTimeout has to stay a
    // duration in seconds.
    if (error == kTimedOut) return "узел не ответил за " + std::to_string(kConnectTimeout.count()) + " с";
    return system_text(error);
}

std::optional<int> port_number(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be the number: "502x" stops short of the end, an empty text or a value
    // too big for an int sets ec, and 70000 fails the range check.
    if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) return std::nullopt;
    return value;
}

}  // namespace

// Returns an empty string for a good name and also for a path without a gateway prefix, so
// parse_gateway() has to test the prefix itself to tell the two apart.
std::string gateway_name_error(const std::string& path) {
    const PortScheme& scheme = port_scheme(path);
    if (scheme.prefix.empty()) return {};
    std::string_view rest(path);
    rest.remove_prefix(scheme.prefix.size());
    const std::string usage(scheme.usage);
    std::string_view host = rest;
    std::optional<std::string_view> port;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return usage;
        // For "[::1]:502" close is 4, which gives the host "::1" and leaves ":502". An IPv6
        // address needs the brackets because without them the last colon is taken as the start of
        // the port.
        host = rest.substr(1, close - 1);
        const auto after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return usage;
            port = after.substr(1);
        }
    } else if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    if (host.empty() || host.find_first_of("/ ") != std::string_view::npos) return usage;
    // "host:" has a port that is present but empty and is refused here; "host" alone has none and
    // is refused below only if the scheme has to have one.
    if (port && !port_number(*port)) return "номер порта должен быть от 1 до 65535: " + usage;
    if (!port && scheme.tcp_port_required) return usage;
    return {};
}

std::optional<GatewayAddress> parse_gateway(const std::string& path) {
    const PortScheme& scheme = port_scheme(path);
    // This check carries the rest of the function: it guarantees that rest is not empty, that a
    // bracket is closed and that port_number() has a value, none of which is tested again.
    if (scheme.prefix.empty() || !gateway_name_error(path).empty()) return std::nullopt;
    std::string_view rest(path);
    rest.remove_prefix(scheme.prefix.size());
    GatewayAddress a;
    a.scheme = &scheme;
    a.port = scheme.default_tcp_port;
    if (rest.front() == '[') {
        const auto close = rest.find(']');
        a.host = std::string(rest.substr(1, close - 1));
        rest.remove_prefix(close + 1);
        if (!rest.empty()) a.port = *port_number(rest.substr(1));
    } else if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
        a.host = std::string(rest.substr(0, colon));
        a.port = *port_number(rest.substr(colon + 1));
    } else {
        a.host = std::string(rest);
    }
    return a;
}

TcpTransport::~TcpTransport() { close(); }

void TcpTransport::open(const std::string& path, const LineSettings& settings) {
    close();
    const auto address = parse_gateway(path);
    if (!address) throw LinkError(path + ": неверное имя шлюза: " + gateway_name_error(path));
    start_sockets();
    const std::string where = "шлюз " + path + ": ";

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(address->port);
    if (const int rc = ::getaddrinfo(address->host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        throw LinkError(where + "имя узла не найдено (" + address->host + ")");
    }
    int error = 0;
    RawSocket connected = raw(kNone);
    // One limit for all addresses together, started after the name lookup: a later address gets
    // only the time that earlier ones left.
    const auto deadline = Clock::now() + kConnectTimeout;
    for (addrinfo* a = found; a && connected == raw(kNone); a = a->ai_next) {
        const RawSocket s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == raw(kNone)) {
            error = last_error();
            continue;
        }
        if (!set_nonblocking(s)) {
            // Taken before close_socket(), which may overwrite the last error.
            error = last_error();
            close_socket(s);
            continue;
        }
        int rc = ::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen));
        if (rc != 0 && last_error() != kInProgress && last_error() != kWouldBlock) {
            error = last_error();
            close_socket(s);
            continue;
        }
        if (rc != 0) {
            const int ready = wait_socket(s, true, milliseconds_until(deadline));
            if (ready <= 0) {
                error = ready == 0 ? kTimedOut : last_error();
                close_socket(s);
                continue;
            }
            // Ready only means that the attempt has ended, well or badly; SO_ERROR holds the
            // outcome, and 0 means connected.
            int so_error = 0;
            socklen_t length = sizeof so_error;
            ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &length);
            if (so_error != 0) {
                error = so_error;
                close_socket(s);
                continue;
            }
        }
        connected = s;
    }
    ::freeaddrinfo(found);
    // When several addresses failed, the message gives the cause of the last one tried.
    if (connected == raw(kNone)) throw LinkError(where + connect_cause(error));
    // A request is one small write: sent at once, not held for more.
    const int on = 1;
    ::setsockopt(connected, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    // Members change only once the connection stands, so a failed open leaves the transport
    // closed, with the earlier path_ and settings_.
    socket_ = static_cast<Socket>(connected);
    peer_closed_ = false;
    path_ = path;
    settings_ = settings;
}

void TcpTransport::close() {
    if (socket_ == kNone) return;
    close_socket(raw(socket_));
    socket_ = kNone;
}

void TcpTransport::check_peer() const {
    // Once set, peer_closed_ stays until the next successful open().
    if (socket_ == kNone || peer_closed_) return;
    if (wait_socket(raw(socket_), false, 0) <= 0) return;
    char byte = 0;
    // MSG_PEEK leaves the byte in the queue for read_exact(). A result of 0 is the peer's orderly
    // close; as data comes before it, a gateway that answered and then hung up still counts as
    // open until the answer is read.
    const auto n = ::recv(raw(socket_), &byte, 1, MSG_PEEK);
    if (n == 0 || (n < 0 && last_error() != kWouldBlock)) peer_closed_ = true;
}

bool TcpTransport::is_open() const {
    check_peer();
    return socket_ != kNone && !peer_closed_;
}

bool TcpTransport::dropped_by_peer() const {
    check_peer();
    return socket_ != kNone && peer_closed_;
}

// Lost during an exchange: unlike an idle socket that the gateway dropped
// between exchanges, this one is not taken up again by itself.
void TcpTransport::lost(const std::string& what) {
    // With socket_ back at kNone, dropped_by_peer() returns false, which sets this loss apart from
    // an idle drop. path_ survives close(), so the message can still name the gateway.
    close();
    throw LinkError("связь со шлюзом " + path_ + " потеряна: " + what, PortCause::Unplugged);
}

void TcpTransport::write_all(const Bytes& bytes, Clock::time_point deadline) {
    if (socket_ == kNone) throw LinkError(describe_cause(PortCause::NotOpen), PortCause::NotOpen);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto n = ::send(raw(socket_), reinterpret_cast<const char*>(bytes.data() + sent),
                              static_cast<int>(bytes.size() - sent), kSendFlags);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && last_error() != kWouldBlock) lost(system_text(last_error()));
        // The deadline counts only when the socket takes nothing more; as long as send() makes
        // progress, the loop goes on.
        if (Clock::now() >= deadline) lost("шлюз не принимает данные");
        wait_socket(raw(socket_), true, milliseconds_until(deadline));
    }
}

std::size_t TcpTransport::bytes_waiting() {
    if (socket_ == kNone) throw LinkError(describe_cause(PortCause::NotOpen), PortCause::NotOpen);
    int error = 0;
    const std::size_t n = pending(raw(socket_), error);
    if (error != 0) lost(system_text(error));
    return n;
}

Bytes TcpTransport::read_exact(std::size_t n) {
    if (socket_ == kNone) throw LinkError(describe_cause(PortCause::NotOpen), PortCause::NotOpen);
    Bytes out(n);
    std::size_t got = 0;
    while (got < n) {
        const auto r = ::recv(raw(socket_), reinterpret_cast<char*>(out.data() + got), static_cast<int>(n - got), 0);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
            continue;
        }
        // Bytes already collected in out are lost with the exception: the caller gets all n bytes
        // or none.
        if (r == 0) lost("шлюз закрыл соединение");
        if (last_error() != kWouldBlock) lost(system_text(last_error()));
        wait_socket(raw(socket_), false, 100);
    }
    return out;
}

bool TcpTransport::wait_readable(std::chrono::milliseconds timeout) {
    if (socket_ == kNone) throw LinkError(describe_cause(PortCause::NotOpen), PortCause::NotOpen);
    const int ready = wait_socket(raw(socket_), false, static_cast<int>(std::max<long long>(timeout.count(), 0)));
    if (ready < 0) lost(system_text(last_error()));
    if (ready == 0) return false;
    int error = 0;
    if (pending(raw(socket_), error) > 0) return true;
    // Readable with nothing to read: the gateway closed its side.
    check_peer();
    if (peer_closed_) lost("шлюз закрыл соединение");
    // Neither data nor a close was found, so this is reported like a time-out and the caller may
    // wait again.
    return false;
}

// Reads and drops what has arrived until nothing is waiting. Bytes already handed to send() are
// not called back, unlike on a serial port, where the output queue is flushed too.
void TcpTransport::discard_buffers() {
    while (bytes_waiting() > 0) read_exact(bytes_waiting());
}

}  // namespace ttr
