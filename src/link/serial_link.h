// The connection's link: one port and the lock that lets one exchange at a
// time onto the bus. Opening, replacing, closing and the open test take the
// same lock.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "serial_port.h"

namespace ttr {

class SerialLink {
public:
    using LogFn = std::function<void(const std::string&)>;  // must not block

    explicit SerialLink(LogFn log = {});
    // Set once, before the link is shared with other threads.
    void set_log(LogFn log) { log_ = std::move(log); }

    // Opens a new port; on success it replaces (and closes) the earlier one,
    // on failure the earlier one stays. Throws LinkError.
    void open(const std::string& path, const LineSettings& settings);
    void close();
    bool is_open();
    bool has_port();  // a port was ever opened (it may be closed by now)

    // Every exchange below first drops stale bytes. After an exchange that
    // got no reply, or one that fails the full check of its request, the
    // next exchange also waits until the line has been quiet for that
    // exchange's wait: a device that answers late would otherwise have its
    // reply taken as the answer to the next request.
    //
    // Logged exchange: drops stale bytes (logging them), writes, logs
    // "📤 Отправлена команда: {HEX}", waits the full wait, reads exactly the
    // bytes waiting and logs reply_prefix + HEX when there are any.
    Bytes exchange(const Bytes& frame, double wait_s, const std::string& reply_prefix);
    // The same without any log line.
    Bytes exchange_quiet(const Bytes& frame, double wait_s);
    // Drops stale bytes, writes, waits; returns the bytes that came during the
    // wait so that a caller may check them (the device's echo).
    Bytes write_and_wait(const Bytes& frame, double wait_s);

    // Received bytes waiting to be read (0 without an open port).
    std::size_t bytes_waiting();

private:
    using Clock = std::chrono::steady_clock;

    Bytes run(const Bytes& frame, double wait_s, bool logged, const std::string* reply_prefix);
    void drop_stale(bool logged);   // caller holds mutex_
    void drop(const Bytes& stale, bool logged);
    Bytes collect();                // caller holds mutex_
    SerialPort& port();             // caller holds mutex_; throws when none
    void log(const std::string& message);

    LogFn log_;
    std::mutex mutex_;  //!< the link lock: guards port_ and every exchange on it
    std::unique_ptr<SerialPort> port_;
    // After a failed exchange: how long the line must stay quiet, counted
    // from the last byte seen, before the next request. Guarded by mutex_.
    Clock::duration quiet_needed_{};
    Clock::time_point last_heard_{};
};

}  // namespace ttr
