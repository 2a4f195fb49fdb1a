// The connection's link: one transport (the serial port today) and the lock
// that lets one exchange at a time onto the bus. Opening, replacing, closing
// and the open test take the same lock. Every write and drain has a deadline
// (write_bound()), so no exchange holds the lock for ever on a stalled line.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame_codec.h"
#include "transport.h"
#include "waits.h"

namespace ttr {

// The words of an exchange's log lines: the window's log, and the command
// line's frame dump alike.
inline constexpr char kSentLinePrefix[] = "📤 Отправлена команда: ";
inline constexpr char kSlaveReplyPrefix[] = "📥 Получен ответ от slave: ";

class SerialLink {
public:
    using LogFn = std::function<void(const std::string&)>;  // must not block

    // How an exchange waits for its reply; one setting per link.
    enum class ReplyWait {
        // The window's regime: the whole wait is spent, then what came is read.
        Fixed,
        // Ends as soon as the expected frame (or a 5-byte exception) is in; the
        // wait is only an upper bound. Before each request the line has been
        // silent for 3.5 character times, as the RTU framing asks.
        FrameEnd,
    };

    // A late answer through a Modbus TCP gateway to an earlier request that
    // had none in its own wait: its transaction names the request. Both in
    // RTU form.
    struct LateAnswer {
        Bytes request;
        Bytes reply;
    };
    // What one exchange saw, for statistics.
    struct ExchangeRecord {
        Bytes request;
        Bytes reply;                    // what the exchange returned
        // As they went on the wire: with the MBAP header for Modbus TCP,
        // the same as request and reply otherwise.
        Bytes sent;
        Bytes received;
        std::size_t stale_dropped = 0;  // bytes dropped before the request went out, and late answers to earlier ones
        // Bytes past what one exchange keeps (ReplyBound), read and thrown
        // away: a line streaming without end.
        std::size_t discarded = 0;
        // The late answers that came during this exchange (dropped as stale,
        // not taken for its reply), each with the request it answers.
        std::vector<LateAnswer> late_answers;
        // From the request's last byte written to the reply's last byte
        // received; empty when nothing came.
        std::optional<std::chrono::microseconds> reply_time;
        ReplyCheck check;               // check_reply(request, reply)
    };
    // Called on the exchanging thread, under the link lock, after every
    // exchange: must not block.
    using ExchangeObserver = std::function<void(const ExchangeRecord&)>;

    explicit SerialLink(LogFn log = {});
    // Set once, before the link is shared with other threads.
    void set_log(LogFn log) { log_ = std::move(log); }
    // Set before the link is shared with other threads; make_transport()
    // when never set or set empty.
    void set_transport_factory(TransportFactory factory) { make_transport_ = std::move(factory); }
    // Set before the link is shared with other threads.
    void set_reply_wait(ReplyWait mode) { reply_wait_ = mode; }
    ReplyWait reply_wait() const { return reply_wait_; }
    // A pause kept between the end of one exchange and the next request,
    // for gateways that need one; none by default. Set before the link is
    // shared with other threads.
    void set_request_gap(std::chrono::milliseconds gap) { request_gap_ = gap; }
    // With `on`, the quiet-line wait after a failed exchange (below) holds
    // back only a request to that exchange's own address: a late answer
    // names its sender, so it fails the check of another address's reply,
    // and a sweep over the addresses of a bus costs one wait per silent
    // address instead of two. Set before the link is shared.
    void set_quiet_wait_same_address_only(bool on) { quiet_same_address_only_ = on; }
    // Any thread, any time; an empty function removes the observer.
    void set_observer(ExchangeObserver observer);

    // Opens a new port (make_transport() picks its kind by the name); on
    // success it replaces (and closes) the earlier one, on failure the
    // earlier one stays. Throws LinkError. A gateway that closes the
    // connection (idle sockets are dropped by many) is connected again,
    // once, before the next exchange; until then the link reads as open.
    void open(const std::string& path, const LineSettings& settings);
    // Closes the port and opens it again with new settings under one hold
    // of the link lock, so that nobody sees it closed in between (the
    // device has moved to them). Throws LinkError; the link is then closed.
    void reopen(const LineSettings& settings);
    void close();
    bool is_open();
    // The port's name and line settings as last opened; empty and the
    // defaults before any.
    std::string path();
    LineSettings settings();
    bool has_port();  // a port was ever opened (it may be closed by now)

    // Frames are given and returned in RTU form whatever the port; the log
    // shows them as they went on the wire (framing: frame_codec.h). A
    // request to address 0 is a broadcast: nothing answers it, so nothing
    // waits for an answer, except in the window's fixed regime on a serial
    // port, whose waits stay as they are.
    //
    // Every exchange below first drops stale bytes. After an exchange that
    // got no reply, or one that fails the full check of its request, the
    // next exchange also waits until the line has been quiet for that
    // exchange's wait: a device that answers late would otherwise have its
    // reply taken as the answer to the next request. That wait ends at
    // kQuietWaitExtra past the quiet time it needs, quiet or not.
    //
    // Logged exchange: drops stale bytes (logging them), writes, logs
    // "📤 Отправлена команда: {HEX}", waits the full wait, reads exactly the
    // bytes waiting and logs reply_prefix + HEX when there are any.
    Bytes exchange(const Bytes& frame, double wait_s, const std::string& reply_prefix);
    // The same without any log line.
    Bytes exchange_quiet(const Bytes& frame, double wait_s);
    // Either of the two (logged when `reply_prefix` is given); `record` gets
    // what the exchange saw, as the observer does.
    Bytes exchange_recorded(const Bytes& frame, double wait_s, const std::string* reply_prefix,
                            ExchangeRecord* record);
    // Drops stale bytes, writes, waits; returns the bytes that came during the
    // wait so that a caller may check them (the device's echo).
    Bytes write_and_wait(const Bytes& frame, double wait_s);

    // Received bytes waiting to be read (0 without an open port).
    std::size_t bytes_waiting();

    // See waits.h.
    static constexpr std::chrono::seconds kQuietWaitExtra = ttr::kQuietWaitExtra;

private:
    using Clock = std::chrono::steady_clock;

    Bytes run(const Bytes& frame, double wait_s, bool logged, const std::string* reply_prefix,
              ExchangeRecord* copy = nullptr);
    // Caller holds mutex_; returns the bytes dropped before `frame`.
    std::size_t drop_stale(bool logged, const Bytes& frame);
    // Logs one line for the dropped bytes: the first of them and how many.
    void drop(const Bytes& stale, std::size_t more, bool logged);
    // Caller holds mutex_: the late answers among `stale` (whole MBAP frames
    // at its head) to requests that had none in their own wait.
    void settle_late(const Bytes& stale, std::vector<LateAnswer>& into);
    // Caller holds mutex_. A Modbus TCP gateway takes one request at a time
    // and answers a silent unit only after its own time-out: with two
    // requests still unanswered, this one waits for the older's answer first
    // (up to kGatewayAnswerWait), or every answer would come later still.
    // A gateway that lets that wait pass answers no silence, and is not
    // waited for again.
    void await_unanswered(std::vector<LateAnswer>& into);
    void keep_interframe_silence();  // caller holds mutex_
    void reconnect_if_dropped();     // caller holds mutex_
    void notify(ExchangeRecord&& record);
    Transport& port();              // caller holds mutex_; throws when none
    void log(const std::string& message);

    LogFn log_;
    TransportFactory make_transport_;
    std::mutex mutex_;  //!< the link lock: guards port_ and every exchange on it
    std::unique_ptr<Transport> port_;
    std::string path_;   // the port's name, for reconnecting; guarded by mutex_
    FrameCodec codec_;   // guarded by mutex_
    // The last Modbus TCP requests without an answer in their own wait, as
    // they went on the wire and in RTU form; guarded by mutex_.
    std::deque<std::pair<Bytes, Bytes>> unanswered_;
    bool gateway_answers_silence_ = true;  // guarded by mutex_
    // What drop_stale() dropped before this exchange's request, for
    // settle_late(); guarded by mutex_.
    Bytes stale_head_;
    std::chrono::milliseconds request_gap_{0};
    // After a failed exchange: how long the line must stay quiet, counted
    // from the last byte seen, before the next request. Guarded by mutex_.
    Clock::duration quiet_needed_{};
    Clock::time_point last_heard_{};
    int quiet_address_ = -1;  // the failed exchange's address
    bool quiet_same_address_only_ = false;
    // The last byte sent or received, for the silence between frames.
    // Guarded by mutex_.
    Clock::time_point last_activity_{};
    ReplyWait reply_wait_ = ReplyWait::Fixed;

    std::mutex observer_mutex_;  //!< guards observer_ (never held while it runs)
    std::shared_ptr<const ExchangeObserver> observer_;
};

}  // namespace ttr
