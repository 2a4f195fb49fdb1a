// Waiting for a port whose adapter was pulled out to come back. The window
// and `ttr-cli watch --reconnect` both watch the port's stable name: on
// Linux the /dev/serial/by-id name of its node when udev made one (the node
// itself may come back as another ttyUSBn), otherwise the name as given; on
// Windows the COM name. A gateway (restarted, its network down for a while)
// is back once it takes a connection again; it is tried less often the
// longer it stays away.
#pragma once

#include <chrono>
#include <string>

namespace ttr {

// How often the port's presence is looked at: a replug takes a person
// seconds, and a look is one stat() (or one registry read on Windows).
constexpr std::chrono::milliseconds kPortReturnCheck{250};
// A gateway is tried again after the first of these, then after twice the
// wait before, up to the last: a restart takes a second or two, a network
// outage may take hours, and each try is a connection the gateway sees.
constexpr std::chrono::milliseconds kGatewayRetryFirst{1000};
constexpr std::chrono::milliseconds kGatewayRetryMost{30000};
// A port that stays there as it was when lost (some Windows drivers keep
// the COM name registered while the adapter is out) is tried again after
// this (then at twice the wait before, up to kGatewayRetryMost), rather
// than waited for without end.
constexpr std::chrono::milliseconds kPortStillThereRetry{5000};

// The name to watch for `port`: a gateway's is its address as given.
std::string stable_port_name(const std::string& port);

// Tells when the watched port is there again. A port that is present with
// the identity it had when it was lost (a node not yet removed) does not
// count: only one that went away, or stands there anew, does. And only the
// adapter that was lost: where the system tells adapters apart
// (adapter_identity()), the one under the name must be the same; where it
// cannot, a node that another process holds open is not ours to take. A
// pseudo-terminal named as such never comes back: its number, handed out
// again, is another program's.
class PortReturn {
public:
    // `lost` is port_identity() of the stable name taken when the link was
    // lost, while the old node may still stand; `adapter` adapter_identity()
    // taken while the port was open (empty: not known).
    PortReturn(std::string stable_name, std::string lost, std::string adapter = {});

    // One look; true when the port is back. For a gateway a connection
    // made and closed again, which may take up to kConnectTimeout.
    bool back();
    // After an attempt on the returned port that failed: wait for the port
    // to change again rather than try the same node over and over (a
    // gateway: tried again at the next wait).
    void keep_waiting();
    // How long to wait before the next look.
    std::chrono::milliseconds next_look();
    // Once for each node that the name now leads to and that is not the lost
    // port (another adapter, or a node another program holds; a
    // pseudo-terminal's number handed out again, once for the wait): the log
    // line that says so; empty otherwise.
    std::string refusal();
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::string lost_;  // the identity when lost
    std::string last_;  // the identity that does not count as a return
    bool went_away_;    // nothing stood under the name at some look
    std::string adapter_;
    std::string told_;     // what the last refusal told of: the node, or the name for a pseudo-terminal
    std::string refusal_;  // not yet taken by refusal()
    std::chrono::steady_clock::time_point unchanged_since_ = std::chrono::steady_clock::now();
    std::chrono::milliseconds still_there_wait_ = kPortStillThereRetry;
    bool gateway_ = false;
    std::chrono::milliseconds retry_{0};  // a gateway's wait before the next look
};

}  // namespace ttr
