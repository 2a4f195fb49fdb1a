// The two waits of a master on a Modbus line, written once for the window's
// link, the device session and both searches: the wait for a reply (ended at
// the frame's end, or spent whole), and the wait for a quiet line after an
// exchange that may still have an answer on its way.
#pragma once

#include <chrono>
#include <functional>

#include "modbus/modbus.h"
#include "transport.h"

namespace ttr {

using WaitClock = std::chrono::steady_clock;

// A late answer comes within a wait or so of its request; a line that is
// still not quiet a second after that is noise, a second master or a
// device stuck talking, and waiting longer would hold the link lock (and
// with it the operator's reads and "ОТКЛЮЧИТЬ") for as long as it lasts.
inline constexpr std::chrono::seconds kQuietWaitExtra{1};

// Every byte waiting now (none: empty).
Bytes read_waiting(Transport& port);
// The same, keeping at most `keep` bytes: the rest is read and thrown away,
// and counted in `discarded`. A line that streams bytes without end costs
// no more memory than that.
Bytes read_waiting(Transport& port, std::size_t keep, std::size_t& discarded);

struct Gathered {
    Bytes reply;
    // Whole frames that came before the reply and are not its (late answers
    // to earlier requests), when the wait was told them.
    Bytes late;
    WaitClock::time_point last_byte{};  // when the reply's last byte came; unset when none did
    bool hung_up = false;               // the line went away during the wait
    std::size_t discarded = 0;          // bytes past the bound, read and thrown away
};

// What one exchange keeps: a reply is never longer than one frame, so a line
// that streams garbage or foreign frames keeps `keep` bytes, and as much
// again of late answers; the rest is counted in Gathered::discarded.
struct ReplyBound {
    std::size_t keep = kMaxRtuFrame;
    // How many bytes at the head of what came are late answers (whole
    // frames that are not this reply); none when empty.
    std::function<std::size_t(const Bytes& reply)> late;
};

// Gathers the reply to `request` as it arrives until `until`; with
// `frame_end`, stops as soon as the whole frame is in: as many bytes as the
// request's answer has, or an exception (5 bytes). A line that hangs up
// ends the wait at once with frame_end, and spends it whole without.
Gathered gather_reply(Transport& port, const Bytes& request, WaitClock::time_point until, bool frame_end);
// The same with the frame's end told by `complete` (a Modbus TCP reply ends
// where its MBAP length says); an empty function spends the wait whole.
using FrameComplete = std::function<bool(const Bytes& reply)>;
Gathered gather_reply(Transport& port, WaitClock::time_point until, const FrameComplete& complete,
                      const ReplyBound& bound = {});

// The frame-end wait of one search try: the reply, or what came by the
// time-out; LinkError when the line went away meanwhile.
Bytes wait_for_frame_end(Transport& port, const Bytes& request, double timeout_s);

// Waits until the line has been quiet for `quiet` counted from `last_heard`,
// handing each chunk that arrives meanwhile to `dropped`; gives up
// kQuietWaitExtra past the quiet time it needs from now, quiet or not, and
// then drops what is waiting. Returns when the last byte was heard.
WaitClock::time_point wait_for_quiet_line(Transport& port, WaitClock::duration quiet,
                                          WaitClock::time_point last_heard,
                                          const std::function<void(const Bytes&)>& dropped = {});

WaitClock::duration to_wait(double seconds);

}  // namespace ttr
