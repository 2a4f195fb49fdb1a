// watch --reconnect: when the port is lost, wait for it to come back (its
// stable name, or a gateway that takes a connection again, see
// link/port_return.h), open it again with the same
// settings, check that the same device (barcode) answers there, and let the
// passes go on. The time without the port is counted for the summary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/context.h"

namespace ttr::cli {

class WatchReconnect {
public:
    // Reads the device's barcode now, on the open session, to know it again.
    WatchReconnect(const Context& ctx, device::Session& session);

    // After the port was lost (`cause`): waits until the same device answers
    // on the port again, the session open on it. False when interrupted
    // first (the session is then closed).
    bool recover(const std::string& cause);
    // Ctrl-C ended the last wait.
    bool interrupted() const { return interrupted_; }

    double disconnected_s() const { return disconnected_s_; }
    int reconnects() const { return reconnects_; }
    // "disconnected_s" and "reconnects" into the summary object.
    void add_to(Json& summary) const;
    // "; без порта: 12.3 с, переподключений: 1" for the summary line.
    std::string text() const;

private:
    // Opens the returned port and reads the barcode; the reason when it is
    // not the device that was lost (or nothing could be read).
    std::optional<std::string> reopen();

    const Context& ctx_;
    device::Session& session_;
    std::string stable_;
    std::string adapter_;  // adapter_identity() while the port was open
    std::optional<std::uint32_t> barcode_;
    double disconnected_s_ = 0;
    int reconnects_ = 0;
    bool interrupted_ = false;
};

}  // namespace ttr::cli
