/*
 * Bridges TCP clients to a serial line. One thread accepts a client and serves it to its end
 * before it takes the next. For Modbus TCP, that thread turns each request into an RTU frame,
 * collects the reply from the line and sends it back under an MBAP header; for RTU over TCP it
 * copies client bytes to the line, while a second thread per client copies the other way. A
 * failing line sets `hung`, which ends both the connection and the accepting; stop() ends them
 * through `stopping` and a byte in the wake pipe.
 */
#include "tcp_gateway.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "link/frame_codec.h"
#include "link/serial_port.h"
#include "link/waits.h"

namespace ttr::sim {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void throw_os(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

constexpr std::uint8_t kTargetSilent = 0x0B;

// One stretch of the module's reply as it came on the line.
struct Chunk {
    Bytes bytes;
    Clock::time_point at;
};

// Repeats until all bytes are taken, as send() may accept only some. MSG_NOSIGNAL turns a vanished
// client into a false result instead of a SIGPIPE, which would end the process by default.
bool send_all(int socket, const Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

struct TcpGateway::Impl {
    Impl(std::string serial_path, const LineSettings& line, GatewayOptions options);
    ~Impl();
    void run();
    void serve(int client);
    // Modbus TCP: one MBAP request in, its reply out; false when the line hung up.
    bool answer(int client, const Bytes& request);
    void pump_line(int client, const std::atomic<bool>& done);  // RTU over TCP: line -> client
    void note_closed();

    GatewayOptions options;
    SerialPort line;
    int listener = -1;
    // A pipe whose read end sits in both poll() calls, so that stop() can interrupt a wait that
    // has no timeout.
    int wake[2] = {-1, -1};
    int bound_port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<bool> hung{false};
    std::atomic<std::size_t> accepted{0};
    mutable std::mutex mutex;  //!< guards closed
    mutable std::condition_variable changed;
    std::size_t closed = 0;
    std::thread thread;
};

TcpGateway::Impl::Impl(std::string serial_path, const LineSettings& settings, GatewayOptions opts)
    : options(std::move(opts)) {
    line.open(serial_path, settings);
    if (::pipe(wake) != 0) throw_os("pipe");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(options.port);
    if (::getaddrinfo(options.host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        throw std::system_error(EINVAL, std::generic_category(), "cannot resolve " + options.host);
    }
    listener = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Only the first address found is tried. Up to about four further clients can queue in the
    // backlog while one is being served.
    const bool ok = listener >= 0 && ::bind(listener, found->ai_addr, found->ai_addrlen) == 0 && ::listen(listener, 4) == 0;
    ::freeaddrinfo(found);
    if (!ok) throw_os("listen");
    // Port 0 lets the system choose, so the real port is read back. It is in network order: bytes
    // 9C BB are port 40123. The storage type has room for an IPv4 or an IPv6 address.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    bound_port = ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                                     : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    // Started last, as run() uses the sockets at once. bound_port does not change after this, so
    // port() and url() read it without a lock.
    thread = std::thread([this] { run(); });
}

TcpGateway::Impl::~Impl() {
    // The thread must have ended by now; ~TcpGateway() sees to that by calling stop() first.
    for (int fd : {listener, wake[0], wake[1]}) {
        if (fd >= 0) ::close(fd);
    }
}

void TcpGateway::Impl::note_closed() {
    std::lock_guard lock(mutex);
    ++closed;
    changed.notify_all();
}

void TcpGateway::Impl::run() {
    while (!stopping && !hung) {
        pollfd p[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR) break;
        if (p[1].revents) break;
        if (!(p[0].revents & POLLIN)) continue;
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Without TCP_NODELAY the system could merge small sends, and a reply split on the line
        // would no longer arrive split.
        const int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ++accepted;
        serve(client);
    }
    // A module that hung up is gone: nobody is listening any more.
    if (hung) {
        ::close(listener);
        // Keeps the destructor from closing the same number again, which could by then belong to
        // another descriptor.
        listener = -1;
    }
}

void TcpGateway::Impl::serve(int client) {
    std::atomic<bool> done{false};
    std::thread pump;
    if (options.kind == PortKind::RtuOverTcp) pump = std::thread([&] { pump_line(client, done); });
    Bytes in;
    bool closed_here = false;
    while (!stopping && !hung) {
        pollfd p[2] = {{client, POLLIN, 0}, {wake[0], POLLIN, 0}};
        // poll() takes -1 as no limit. The time starts afresh after each read, so it measures
        // silence and not the age of the connection.
        const int idle_ms = options.idle_close.count() > 0 ? static_cast<int>(options.idle_close.count()) : -1;
        const int ready = ::poll(p, 2, idle_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {  // idle: let the connection go
            closed_here = true;
            break;
        }
        if (ready < 0 || p[1].revents) break;
        std::uint8_t buffer[512];
        const auto n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;  // the master closed, or the pump shut the socket
        in.insert(in.end(), buffer, buffer + n);
        if (options.kind == PortKind::RtuOverTcp) {
            try {
                line.write_all(in);
            } catch (const LinkError&) {
                hung = true;
            }
            in.clear();
            continue;
        }
        // One read can hold several requests or part of one. With 17 bytes and a 12-byte request
        // in front, the request is answered and 5 bytes stay in `in` for the next read.
        while (const auto length = mbap_frame_length(in)) {
            if (in.size() < *length) break;
            const Bytes request(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(*length));
            in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(*length));
            if (!answer(client, request)) hung = true;
        }
    }
    // The pump notices this after its wait of at most 50 ms. The socket is closed only after the
    // join, so the pump cannot send on a descriptor that is closed or in use again.
    done = true;
    if (pump.joinable()) pump.join();
    ::close(client);
    // A client that leaves by itself, or a stop, is not counted.
    if (closed_here || hung) note_closed();
}

bool TcpGateway::Impl::answer(int client, const Bytes& request) {
    if (request.size() < kMbapHeaderLength + 1) return true;
    // Drops transaction id, protocol id and length, and keeps everything from the unit id on: 00
    // 01 00 00 00 06 01 03 00 00 00 02 becomes 01 03 00 00 00 02 plus two CRC bytes.
    Bytes rtu(request.begin() + 6, request.end());
    append_crc(rtu);
    try {
        line.discard_buffers();  // what the module said unasked is no reply to this
        line.write_all(rtu);
        if (rtu[0] == 0) return true;  // broadcast: nobody answers
        const auto expected = expected_reply_length(rtu);
        std::vector<Chunk> chunks;
        Bytes reply;
        const auto until = Clock::now() + options.reply_timeout;
        while (Clock::now() < until) {
            // An exception reply is five bytes: address, function with its top bit set (0x03 gives
            // 0x83), code and CRC. If no length can be foretold, a normal reply is collected until
            // the timeout.
            const bool complete = (reply.size() >= 5 && reply[1] == (rtu[1] | 0x80)) ||
                                  (expected && reply.size() >= *expected);
            if (complete) break;
            // Rounded up, as a rest of 0.4 ms cut to 0 would make the loop spin without waiting.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
            if (!line.wait_readable(left)) continue;
            const Bytes more = read_waiting(line);
            if (more.empty()) continue;
            chunks.push_back({more, Clock::now()});
            reply.insert(reply.end(), more.begin(), more.end());
        }
        Bytes header{request[0], request[1], 0, 0};
        if (reply.size() < 5 || !passes_crc_test(reply)) {
            // Nothing the gateway could read came back.
            if (!options.answer_silence) return true;
            // The length field is 3: unit id, function and exception code.
            header.insert(header.end(), {0, 3, rtu[0], static_cast<std::uint8_t>(rtu[1] | 0x80), kTargetSilent});
            send_all(client, header);
            return true;
        }
        // Without the CRC and the address. A 9-byte reply gives 6 here, and 7 in the length field,
        // which counts the unit id too.
        const std::size_t pdu = reply.size() - 2 - 1;
        header.push_back(static_cast<std::uint8_t>((pdu + 1) >> 8));
        header.push_back(static_cast<std::uint8_t>((pdu + 1) & 0xFF));
        // The reply in the stretches it came in (its CRC left out), each
        // after the pause it had on the line.
        std::size_t left_to_send = pdu + 1;
        // The header travels with the first stretch. Each pass sends what the previous one
        // prepared, pauses, then prepares its own; the last goes out after the loop. For 9 bytes
        // that came as 4 and 5, 4 are taken and then 3, so the CRC is left behind.
        Bytes out = header;
        for (std::size_t i = 0; i < chunks.size() && left_to_send > 0; ++i) {
            if (i > 0) {
                // A lost client still returns true, since false would mean that the line is gone
                // and end the whole gateway.
                if (!send_all(client, out)) return true;
                out.clear();
                std::this_thread::sleep_for(chunks[i].at - chunks[i - 1].at);
            }
            const std::size_t take = std::min(left_to_send, chunks[i].bytes.size());
            out.insert(out.end(), chunks[i].bytes.begin(), chunks[i].bytes.begin() + static_cast<std::ptrdiff_t>(take));
            left_to_send -= take;
        }
        send_all(client, out);
        return true;
    } catch (const LinkError&) {
        return false;
    }
}

void TcpGateway::Impl::pump_line(int client, const std::atomic<bool>& done) {
    try {
        while (!done && !stopping) {
            if (!line.wait_readable(std::chrono::milliseconds(50))) continue;
            const Bytes more = read_waiting(line);
            if (!more.empty() && !send_all(client, more)) return;
        }
    } catch (const LinkError&) {
        // Set before the shutdown, so that serve(), woken by it, already sees the flag and counts
        // the connection as closed by the gateway.
        hung = true;
        ::shutdown(client, SHUT_RDWR);  // wakes the reading side
    }
}

TcpGateway::TcpGateway(std::string serial_path, const LineSettings& line, GatewayOptions options)
    : impl_(std::make_unique<Impl>(std::move(serial_path), line, std::move(options))) {}

TcpGateway::~TcpGateway() { stop(); }

std::string TcpGateway::url() const {
    const std::string scheme = impl_->options.kind == PortKind::RtuOverTcp ? "rtuovertcp://" : "tcp://";
    const bool v6 = impl_->options.host.find(':') != std::string::npos;
    return scheme + (v6 ? "[" + impl_->options.host + "]" : impl_->options.host) + ":" + std::to_string(impl_->bound_port);
}

int TcpGateway::port() const { return impl_->bound_port; }
std::size_t TcpGateway::accepted() const { return impl_->accepted; }

std::size_t TcpGateway::closed() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->closed;
}

bool TcpGateway::wait_closed(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->closed >= count; });
}

void TcpGateway::stop() {
    // Only the first call writes the byte and joins; a later one returns at once. The byte is
    // never read from the pipe, so it ends the poll() in serve() and then the one in run().
    if (impl_->stopping.exchange(true)) return;
    const char byte = 1;
    if (::write(impl_->wake[1], &byte, 1) < 0) { /* the thread is ending anyway */ }
    if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace ttr::sim
