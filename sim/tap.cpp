/*
 * Feeds a pseudo-terminal from one thread of its own. put() stamps bytes with their time and
 * queues them; the thread takes chunks of random size off the front, writes each to the master
 * once its delay is over, and drains what the listener sends back. One mutex guards the queue and
 * the two totals, and one condition variable signals new bytes, a delivered chunk and the stop.
 * Bytes still queued at destruction are dropped.
 */
#include "tap.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

namespace ttr::sim {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void throw_os(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// What was put and waits to be delivered: bounded, as a listener that never
// reads must not make the simulator grow.
constexpr std::size_t kMaxQueued = 1 << 20;

}  // namespace

struct Tap::Impl {
    explicit Impl(TapOptions o) : options(o), random(o.seed) {
        char name[256] = {};
        if (::openpty(&master, &slave_fd, name, nullptr, nullptr) != 0) throw_os("openpty");
        path = name;
        termios tio{};
        // Raw both ways: nothing the tap delivers is echoed back as if the listener had sent it.
        if (::tcgetattr(slave_fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(slave_fd, TCSANOW, &tio);
        }
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave_fd, F_SETFD, FD_CLOEXEC);
        thread = std::thread([this] { run(); });
    }
    ~Impl() {
        {
            // Set under the mutex, so that run() cannot test the flag, miss the notification and
            // then sleep out its delay.
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        thread.join();
        ::close(master);
        ::close(slave_fd);
    }

    void run() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            read_back();
            if (queue.empty()) {
                // put() ends this wait early; otherwise the 5 ms limit leads back to read_back(),
                // so the listener's bytes are drained on a quiet line too.
                changed.wait_for(lock, std::chrono::milliseconds(5));
                continue;
            }
            // The adapter sends what it holds once its timer runs out.
            const auto due = queue.front().second + std::chrono::microseconds(delay(random));
            // Only the stop cuts the delay short, not another put(). The delay counts from the
            // front byte's own time: if 12 of 40 bytes put together leave after 3000 µs, the other
            // 28 are already due when 2000 is drawn next, and go 2000 µs later when 5000 is drawn.
            if (changed.wait_until(lock, due, [this] { return stopping.load(); })) break;
            const std::size_t n = std::min<std::size_t>(queue.size(), std::uniform_int_distribution<std::size_t>(1, options.max_chunk)(random));
            Bytes chunk;
            chunk.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                chunk.push_back(queue.front().first);
                queue.pop_front();
            }
            // The write may have to wait for a slow reader, and put() must not wait with it.
            lock.unlock();
            write_chunk(chunk);
            lock.lock();
            delivered += chunk.size();
            changed.notify_all();
        }
    }

    void write_chunk(const Bytes& chunk) {
        std::size_t done = 0;
        while (done < chunk.size() && !stopping) {
            const ssize_t n = ::write(master, chunk.data() + done, chunk.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return;  // nobody is there: the bytes are gone
            // No room, or a signal came: wait at most 10 ms, then test stopping again, so that a
            // listener that does not read cannot hold up the destructor.
            pollfd p{master, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
    }

    // Anything the listener wrote arrives here.
    void read_back() {
        // Runs with the mutex held and relies on the non-blocking master: with nothing left,
        // read() fails with EAGAIN and the loop ends.
        std::uint8_t buf[256];
        for (;;) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) return;
            heard_back += static_cast<std::uint64_t>(n);
        }
    }

    TapOptions options;
    std::mt19937 random;
    // In microseconds, both ends included; a negative max_delay becomes 0. Its initialiser reads
    // options, which must stay declared above it.
    std::uniform_int_distribution<long long> delay{0, std::max<long long>(options.max_delay.count(), 0)};
    int master = -1;
    // Kept open for the tap's whole life: on Linux the master reports a hang-up once the last
    // descriptor of this side is closed.
    int slave_fd = -1;
    std::string path;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<std::pair<std::uint8_t, Clock::time_point>> queue;
    std::uint64_t put_total = 0;
    std::uint64_t delivered = 0;
    std::atomic<std::uint64_t> heard_back{0};
    std::atomic<bool> stopping{false};  // set under the mutex; read without it while a write waits
    std::thread thread;
};

Tap::Tap(TapOptions options) : impl_(std::make_unique<Impl>(options)) {}
Tap::~Tap() = default;

const std::string& Tap::port_path() const { return impl_->path; }

void Tap::put(const Bytes& bytes) { put(bytes.data(), bytes.size()); }

void Tap::put(const std::uint8_t* data, std::size_t size) {
    const auto now = Clock::now();
    {
        std::lock_guard lock(impl_->mutex);
        for (std::size_t i = 0; i < size && impl_->queue.size() < kMaxQueued; ++i) impl_->queue.emplace_back(data[i], now);
        impl_->put_total += size;
    }
    impl_->changed.notify_all();
}

std::uint64_t Tap::put_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->put_total;
}

std::uint64_t Tap::delivered() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->delivered;
}

bool Tap::wait_delivered(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    // put_total is read anew at each wake-up, so bytes put during the wait must be delivered too.
    return impl_->changed.wait_for(lock, timeout, [this] { return impl_->delivered >= impl_->put_total; });
}

std::uint64_t Tap::heard_back() const { return impl_->heard_back; }

}  // namespace ttr::sim
