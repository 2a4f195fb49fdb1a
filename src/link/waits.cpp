#include "link/waits.h"

#include <algorithm>
#include <optional>
#include <thread>

namespace ttr {

namespace {

using Clock = WaitClock;

// The whole reply is in: as many bytes as the request's answer has, or an
// exception (function with its top bit, 5 bytes).
bool frame_complete(const Bytes& frame, const Bytes& reply, std::optional<std::size_t> expected) {
    constexpr std::size_t kExceptionLength = 5;
    if (frame.size() > 1 && reply.size() >= kExceptionLength && reply[1] == (frame[1] | 0x80)) return true;
    return expected && reply.size() >= *expected;
}

}  // namespace

WaitClock::duration to_wait(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
}

Bytes read_waiting(Transport& port) {
    const std::size_t n = port.bytes_waiting();
    if (n == 0) return {};
    return port.read_exact(n);
}

Bytes read_waiting(Transport& port, std::size_t keep, std::size_t& discarded) {
    // What is waiting now, in pieces, so that a full socket buffer is never
    // held whole; what comes meanwhile is the next read's.
    constexpr std::size_t kPiece = 4096;
    Bytes kept;
    for (std::size_t left = port.bytes_waiting(); left > 0;) {
        const Bytes piece = port.read_exact(std::min(left, kPiece));
        if (piece.empty()) break;
        left -= std::min(left, piece.size());
        const std::size_t take = std::min(keep - std::min(keep, kept.size()), piece.size());
        kept.insert(kept.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(take));
        discarded += piece.size() - take;
    }
    return kept;
}

Gathered gather_reply(Transport& port, const Bytes& request, Clock::time_point until, bool frame_end) {
    if (!frame_end) return gather_reply(port, until, FrameComplete{});
    const auto expected = expected_reply_length(request);
    return gather_reply(port, until, [&](const Bytes& reply) { return frame_complete(request, reply, expected); });
}

Gathered gather_reply(Transport& port, Clock::time_point until, const FrameComplete& complete,
                      const ReplyBound& bound) {
    const bool frame_end = static_cast<bool>(complete);
    Gathered got;
    // A piece read may run past the bound by what the port held at once;
    // it is cut back at once.
    const auto fit = [&](Bytes& kept, std::size_t keep) {
        if (kept.size() <= keep) return;
        got.discarded += kept.size() - keep;
        kept.resize(keep);
    };
    const auto read_more = [&] {
        std::size_t discarded = 0;
        const Bytes more = read_waiting(port, bound.keep, discarded);
        got.discarded += discarded;
        return more;
    };
    const auto take = [&](const Bytes& more) {
        if (more.empty()) return;
        got.last_byte = Clock::now();
        got.reply.insert(got.reply.end(), more.begin(), more.end());
        if (bound.late) {
            const auto late = static_cast<std::ptrdiff_t>(std::min(bound.late(got.reply), got.reply.size()));
            got.late.insert(got.late.end(), got.reply.begin(), got.reply.begin() + late);
            got.reply.erase(got.reply.begin(), got.reply.begin() + late);
            fit(got.late, bound.keep);
        }
        fit(got.reply, bound.keep);
    };
    // What the port said when the line went away: a closed port says only
    // that it is closed, which names nothing.
    std::optional<LinkError> lost;
    while (!(frame_end && complete(got.reply))) {
        const auto left = until - Clock::now();
        if (left <= Clock::duration::zero()) break;
        bool readable = false;
        try {
            // Wakes at the first byte; a whole millisecond less than the
            // time left would end the wait early.
            readable = port.wait_readable(std::chrono::ceil<std::chrono::milliseconds>(left));
        } catch (const LinkError& e) {
            readable = false;
            if (!lost) lost = e;
        }
        if (readable) {
            const std::size_t before = got.discarded;
            const Bytes more = read_more();
            if (!more.empty() || got.discarded > before) {
                if (more.empty()) got.last_byte = Clock::now();
                take(more);
                continue;
            }
        }
        // Readable with nothing to read, or an error: the line has hung up.
        // The fixed wait is spent as it always was, and what the port says
        // at the end tells the caller.
        if (!port.is_open()) {
            got.hung_up = true;
            if (!frame_end) std::this_thread::sleep_until(until);
            break;
        }
        if (readable) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // never spin
    }
    try {
        take(read_more());
    } catch (const LinkError&) {
        if (lost) throw *lost;
        throw;
    }
    return got;
}

Bytes wait_for_frame_end(Transport& port, const Bytes& request, double timeout_s) {
    Gathered got = gather_reply(port, request, Clock::now() + to_wait(timeout_s), true);
    if (got.hung_up) throw LinkError(describe_cause(PortCause::Unplugged), PortCause::Unplugged);
    return std::move(got.reply);
}

Clock::time_point wait_for_quiet_line(Transport& port, Clock::duration quiet, Clock::time_point last_heard,
                                      const std::function<void(const Bytes&)>& dropped) {
    const auto drop = [&](const Bytes& bytes) {
        if (!bytes.empty() && dropped) dropped(bytes);
    };
    const auto give_up = Clock::now() + quiet + kQuietWaitExtra;
    for (;;) {
        const auto now = Clock::now();
        const auto left = last_heard + quiet - now;
        if (left <= Clock::duration::zero()) return last_heard;
        if (now >= give_up) {
            // Never quiet: go on, after what is waiting now.
            drop(read_waiting(port));
            return last_heard;
        }
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::min(left, give_up - now));
        if (!port.wait_readable(ms)) continue;
        const Bytes late = read_waiting(port);
        if (late.empty()) continue;
        drop(late);
        last_heard = Clock::now();
    }
}

}  // namespace ttr
