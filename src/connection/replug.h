// After the link monitor's disconnect: wait for the port to come back (its
// adapter replugged) and connect again to the same device with the same
// settings, then resume polling if it was on. Any operator action on the
// connection ends the waiting.
//
// Everything runs on the GUI thread but the look for the port, which a
// worker makes every kPortReturnCheck; the worker only posts what it found.
// Each wait has its number: a find of an ended wait is dropped, so nothing of
// it acts on a later connection or wait.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "connection/connection.h"

namespace ttr {

class ReplugWatch {
public:
    // Connects as connect_to_device does (the window adds its own steps).
    using Connect = std::function<ConnectOutcome(const ConnectRequest&)>;

    // What the lost connection was, taken before its disconnect.
    struct Lost {
        QString port;                // as the operator chose it
        std::string stable;          // the name watched; empty: none can come back
        std::string identity;        // port_identity(stable) at the loss
        std::string adapter;         // adapter_identity(stable) while connected
        QString timeout_text;
        long long address = 1;
        long long baudrate = 9600;
        Parity parity = Parity::None;
        StopBits stop_bits = StopBits::One;
        QString parity_text;
        QString stop_bits_text;
        std::optional<long long> barcode;
        bool polling = false;
    };

    ReplugWatch(ConnectionContext ctx, Connect connect);
    ~ReplugWatch();  // ends the waiting and lets its worker end
    ReplugWatch(const ReplugWatch&) = delete;
    ReplugWatch& operator=(const ReplugWatch&) = delete;

    // On the GUI thread, once connected on `port`: which adapter it is, told
    // while it is there (once it is lost, the system has forgotten it).
    void connected(const QString& port);
    // On the GUI thread, while the lost connection's state still stands.
    Lost capture() const;
    // Begins waiting; a port that cannot come back, or a device whose barcode
    // was never read, is not waited for.
    void start(Lost lost);
    // An operator's action on the connection: the waiting ends, with a line.
    void end();
    // The operator picked `port` in the list: another port ends the waiting.
    void port_chosen(const QString& port);

    bool waiting() const { return waiting_; }
    // The worker looking for the port, if any (tests wait for its end).
    std::shared_ptr<Worker> worker() const { return worker_; }

private:
    // Starts a worker that looks for the port until it is back or `stop`.
    // No identity: the worker takes the port as it stands now as not back.
    void look_for_port(std::optional<std::string> identity);
    void port_back(std::uint64_t number);  // GUI thread
    void stop_worker();

    ConnectionContext ctx_;
    Connect connect_;
    // GUI thread only, all.
    QString connected_port_;
    std::string connected_adapter_;
    Lost lost_;
    bool waiting_ = false;
    std::uint64_t number_ = 0;  // of the wait under way (or ended last)
    std::stop_source stop_;
    std::shared_ptr<Worker> worker_;
};

}  // namespace ttr
