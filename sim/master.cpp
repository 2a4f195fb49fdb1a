/*
 * Polls a bus with a fixed list of Modbus requests and keeps a record of each exchange. The text
 * form of the list becomes MasterStep values; a thread owned by Impl turns them in turn into
 * request frames, collects the replies from the serial port, checks them and appends them to
 * `done`. Once it runs, only that thread uses the port and the options, while `stopping` and
 * `done` are shared with callers under the mutex. A link error ends the polling, but the records
 * gathered so far stay readable.
 */
#include "master.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "link/serial_port.h"
#include "tap.h"

namespace ttr::sim {

namespace {

using Clock = std::chrono::steady_clock;

// Accepts the text only if std::stoi used all of it; `step` serves the error message alone.
int step_number(const std::string& text, const std::string& step) {
    std::size_t used = 0;
    int value = -1;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || value < 0 || value > 65535) {
        throw std::invalid_argument("master step \"" + step + "\": \"" + text + "\" is not a number from 0 to 65535");
    }
    return value;
}

// Empty parts are kept, so an empty text yields one empty part and parse_master_steps("") throws
// instead of returning an empty list.
std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(by, from);
        parts.push_back(text.substr(from, at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

}  // namespace

std::vector<MasterStep> parse_master_steps(const std::string& text) {
    std::vector<MasterStep> steps;
    for (const std::string& step : split(text, ',')) {
        std::string body = step;
        std::optional<int> value;
        if (const auto eq = body.find('='); eq != std::string::npos) {
            // Taken off before the split at colons: "6:7:7=1" leaves the value 1 and the three
            // parts 6, 7 and 7.
            value = step_number(body.substr(eq + 1), step);
            body.resize(eq);
        }
        const auto parts = split(body, ':');
        if (parts.size() < 3 || parts.size() > 4) {
            throw std::invalid_argument("master step \"" + step + "\" is not FN:ADDRESS:REGISTER[:COUNT] or 6:ADDRESS:REGISTER=VALUE");
        }
        MasterStep s;
        s.function = step_number(parts[0], step);
        s.address = step_number(parts[1], step);
        s.reg = step_number(parts[2], step);
        if (s.function != 3 && s.function != 4 && s.function != 6) {
            throw std::invalid_argument("master step \"" + step + "\": function " + parts[0] + " is not 3, 4 or 6");
        }
        if (s.address < 1 || s.address > 255) throw std::invalid_argument("master step \"" + step + "\": address from 1 to 255");
        if (s.function == 6) {
            if (!value || parts.size() != 3) throw std::invalid_argument("master step \"" + step + "\": a write is 6:ADDRESS:REGISTER=VALUE");
            // `count` carries the value of a write, so 0 is allowed here, unlike for a read.
            s.count = *value;
        } else {
            if (value) throw std::invalid_argument("master step \"" + step + "\": only a write takes =VALUE");
            s.count = parts.size() == 4 ? step_number(parts[3], step) : 1;
            if (s.count < 1 || s.count > kMaxReadCount) throw std::invalid_argument("master step \"" + step + "\": 1 to 125 registers");
        }
        steps.push_back(s);
    }
    return steps;
}

std::string record_outcome(const MasterRecord& r) {
    if (r.check.ok()) return "answered";
    if (r.check.kind == ReplyKind::Exception) return "exception";
    if (r.check.kind == ReplyKind::Empty) return "no_reply";
    return "damaged";
}

std::string record_json(const MasterRecord& r) {
    // Joins two request bytes: 2 and 3 are the register, 4 and 5 the count of a read or the value
    // of a write. That is why a write reports a count of 1 below.
    const auto word = [&r](std::size_t at) { return register_value_unsigned(r.request[at], r.request[at + 1]); };
    return "{\"address\":" + std::to_string(r.request[0]) + ",\"function\":" + std::to_string(r.request[1]) +
           ",\"register\":" + std::to_string(word(2)) + ",\"count\":" + std::to_string(r.request[1] == 6 ? 1 : word(4)) +
           ",\"outcome\":\"" + record_outcome(r) + "\",\"request_hex\":\"" + to_hex(r.request) +
           "\",\"reply_hex\":\"" + to_hex(r.reply) + "\"}";
}

struct Master::Impl {
    explicit Impl(MasterOptions o) : options(std::move(o)) {
        if (options.steps.empty()) throw std::invalid_argument("the master has no steps");
        port.open(options.port, options.line);
        // Started last: when the steps are empty or the port doesn't open, the constructor throws
        // with no thread running.
        thread = std::thread([this] { run(); });
    }
    ~Impl() { stop(); }

    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        // The flag is set under the mutex, so a pause() about to wait can't miss this wake-up. A
        // transaction under way still runs to its end before the join returns, and a later call
        // finds nothing to join.
        changed.notify_all();
        if (thread.joinable()) thread.join();
    }

    // Waits `d`, or less when stopped; false when stopped.
    bool pause(Clock::duration d) {
        std::unique_lock lock(mutex);
        return !changed.wait_for(lock, d, [this] { return stopping; });
    }

    void run() {
        std::size_t next = 0;
        try {
            while (pause(options.interval)) {
                const MasterStep& s = options.steps[next];
                // Wraps to the first step after the last; the constructor's check for an empty
                // list keeps this from dividing by zero.
                next = (next + 1) % options.steps.size();
                transact(create_modbus_command(s.address, s.function, s.reg, s.count));
            }
        } catch (const LinkError&) {
            // The bus is gone: the record stays as it is.
        }
    }

    void transact(const Bytes& request) {
        MasterRecord r;
        r.request = request;
        // What came late for the transaction before is on the line too.
        take(r.reply, false);
        r.reply.clear();
        r.sent = Clock::now();
        port.write_all(request);
        if (options.tap) options.tap->put(request);
        port.drain(Clock::now() + std::chrono::seconds(1));
        // Counted from after the drain, so the time the request takes to leave doesn't shorten the
        // wait. A timeout of 0.2 s becomes 200000 microseconds.
        const auto deadline = Clock::now() + std::chrono::microseconds(static_cast<long long>(options.line.timeout_s * 1e6));
        const auto wanted = expected_reply_length(request).value_or(5);
        for (;;) {
            // The top bit of the function byte marks an exception, 0x84 for function 4. Such a
            // reply is complete at 5 bytes, so the loop needn't wait out the time-out for the
            // longer normal one.
            const bool exception = r.reply.size() >= 2 && (r.reply[1] & 0x80) != 0;
            if (r.reply.size() >= (exception ? 5 : wanted)) break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // The cast drops fractions, so less than a millisecond left counts as time up.
            if (left.count() <= 0) break;
            if (port.wait_readable(left)) take(r.reply, true);
        }
        r.check = check_reply(r.request, r.reply);
        // Locked only for the append, so records() and transactions() don't have to wait for a
        // slow reply.
        std::lock_guard lock(mutex);
        done.push_back(std::move(r));
    }

    // What is waiting, appended to `into` and copied to the tap.
    void take(Bytes& into, bool keep) {
        // Asks for no more than has already arrived, so the read needn't wait for further bytes.
        const std::size_t n = port.bytes_waiting();
        if (n == 0) return;
        const Bytes got = port.read_exact(n);
        if (options.tap) options.tap->put(got);
        if (keep) into.insert(into.end(), got.begin(), got.end());
    }

    MasterOptions options;
    SerialPort port;
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    std::vector<MasterRecord> done;
    std::thread thread;
};

Master::Master(MasterOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
// Defined here because unique_ptr needs the complete Impl to delete it; Impl's destructor stops
// the thread.
Master::~Master() = default;

void Master::stop() { impl_->stop(); }

std::vector<MasterRecord> Master::records() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->done;
}

std::size_t Master::transactions() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->done.size();
}

}  // namespace ttr::sim
