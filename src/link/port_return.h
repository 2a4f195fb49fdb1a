// Waiting for a port whose adapter was pulled out to come back. The window
// and `ttr-cli watch --reconnect` both watch the port's stable name: on
// Linux the /dev/serial/by-id name of its node when udev made one (the node
// itself may come back as another ttyUSBn), otherwise the name as given; on
// Windows the COM name.
#pragma once

#include <chrono>
#include <string>

namespace ttr {

// How often the port's presence is looked at: a replug takes a person
// seconds, and a look is one stat() (or one registry read on Windows).
constexpr std::chrono::milliseconds kPortReturnCheck{250};

// The name to watch for `port`; empty for a port that cannot come back by
// itself (a network address).
std::string stable_port_name(const std::string& port);

// Tells when the watched port is there again. A port that is present with
// the identity it had when it was lost (a node not yet removed) does not
// count: only one that went away, or stands there anew, does.
class PortReturn {
public:
    // `lost` is port_identity() of the stable name taken when the link was
    // lost, while the old node may still stand.
    PortReturn(std::string stable_name, std::string lost);

    // One look; true when the port is back.
    bool back();
    // After an attempt on the returned port that failed: wait for the port
    // to change again rather than try the same node over and over.
    void keep_waiting();
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::string last_;  // the identity that does not count as a return
};

}  // namespace ttr
