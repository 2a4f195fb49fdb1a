// MQTT on libmosquitto: each pass as watch's JSON object at QoS 1 to
// PREFIX/<barcode>/state, each module's availability retained, the watch's
// own availability (PREFIX/bridge/availability) as the client's one last
// will, Home Assistant's discovery configs on request.
//
// The watch thread only puts messages into a bounded queue; a thread of this
// output owns the client: it connects, publishes, waits for the broker's
// acknowledgements and reconnects with a growing pause. A message leaves the
// queue only when the broker has acknowledged it, so a broker that goes away
// loses no pass: what it never acknowledged is sent again on a fresh
// connection (a fresh client, so the library never resends it a second time).
// Every wait of that thread is bounded and looks at the stop request, so the
// end of a watch never hangs on a broker, whatever it does.
#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <thread>

#include "cli/out_mqtt.h"
#include "cli/service_sink.h"

namespace ttr::cli {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kHeldBound = 100;          // passes of a module whose barcode is not known yet
constexpr std::size_t kInFlight = 100;           // published, not yet acknowledged
constexpr int kKeepaliveS = 30;
constexpr auto kConnackWait = 10s;               // from the connection's start to the broker's answer
constexpr auto kLoopStep = 50ms;
constexpr int kConnackServerUnavailable = 3;     // the one refusal that passes

struct Message {
    std::string topic;
    std::string payload;
    bool retain = false;
    bool pass = false;  // a state message: counted as delivered or dropped
};

// How one connection ended.
enum class Ending { Served, Lost, Refused };

std::string errno_text(int rc) {
    return rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : std::string(mosquitto_strerror(rc));
}

class MqttSink : public ServiceSink {
public:
    MqttSink(const MqttOptions& options, std::ostream& err)
        : ServiceSink(err), options_(options), broker_(mqtt::broker_of(options)) {
        static const int init = mosquitto_lib_init();
        (void)init;
        // The client's settings tried once now: what this libmosquitto cannot
        // do (TLS in a build without it) is refused before the first pass,
        // never worked around by sending the password in clear.
        mosquitto* probe = mosquitto_new(nullptr, true, this);
        if (!probe) throw Failure(kExitUsage, "--mqtt: нет памяти для клиента MQTT");
        const std::string error = configure(probe);
        mosquitto_destroy(probe);
        if (!error.empty()) throw Failure(kExitUsage, "--mqtt: " + error);
        set_retained(mqtt::bridge_topic(options_.topic), "online");
        start([this] { run(); });
    }
    ~MqttSink() override { stop(); }

    void pass(const Module& module, const Pass& pass) override {
        before_pass();
        std::lock_guard lock(mutex_);
        std::deque<Pass>& held = held_[module.address];
        if (!module.barcode) {
            // No topic until the barcode is known: the pass waits for it, in
            // its own module's queue.
            held.push_back(pass);
            if (held.size() > kHeldBound) {
                held.pop_front();
                ++dropped_;
            }
            return;
        }
        const std::uint32_t barcode = *module.barcode;
        if (options_.ha_discovery && discovered_.insert(barcode).second) {
            for (auto& [topic, payload] : mqtt::discovery_configs(options_, module)) set_retained(topic, payload);
        }
        for (const Pass& h : held) enqueue(mqtt::state_topic(options_.topic, barcode), pass_json(h, &module));
        held.clear();
        // Availability before the state that proves it.
        set_retained(mqtt::availability_topic(options_.topic, barcode), pass.answered() ? "online" : "offline");
        enqueue(mqtt::state_topic(options_.topic, barcode), pass_json(pass, &module));
        modules_.insert(barcode);
        wake_.notify_all();
    }

    std::string finish(Json& summary) override {
        {
            std::lock_guard lock(mutex_);
            // A clean disconnect sends no last will: say it ourselves.
            for (const std::uint32_t barcode : modules_) {
                set_retained(mqtt::availability_topic(options_.topic, barcode), "offline");
            }
            set_retained(mqtt::bridge_topic(options_.topic), "offline");
        }
        stop();
        print_notes();
        std::lock_guard lock(mutex_);
        std::size_t left = queue_.size() + in_flight_passes_;
        for (const auto& [address, held] : held_) left += held.size();
        summary["mqtt"] = {{"delivered", delivered_}, {"dropped", dropped_}, {"undelivered", left}};
        return "; MQTT: доставлено " + std::to_string(delivered_) + ", отброшено " + std::to_string(dropped_) +
               ", не доставлено " + std::to_string(left);
    }

private:
    // The will, the credentials and TLS on a fresh client; what failed, or "".
    std::string configure(mosquitto* mosq) {
        mosquitto_log_callback_set(mosq, [](mosquitto*, void* self, int level, const char* text) {
            if ((level & MOSQ_LOG_ERR) != 0 && text) static_cast<MqttSink*>(self)->library_errors_.emplace_back(text);
        });
        const std::string will = mqtt::bridge_topic(options_.topic);
        if (mosquitto_will_set(mosq, will.c_str(), 7, "offline", 1, true) != MOSQ_ERR_SUCCESS) {
            return "последняя воля клиента не принята библиотекой";
        }
        if (!broker_.user.empty() &&
            mosquitto_username_pw_set(mosq, broker_.user.c_str(),
                                      broker_.password.empty() ? nullptr : broker_.password.c_str()) != MOSQ_ERR_SUCCESS) {
            return "имя пользователя не принято библиотекой";
        }
        if (!broker_.tls) return {};
        const std::string no_tls = "mqtts:// недоступен: libmosquitto этой системы не дает TLS";
        if (broker_.cafile.empty()) {
            const int rc = mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            if (rc != MOSQ_ERR_SUCCESS) return no_tls + " (" + mosquitto_strerror(rc) + ")";
        }
        if (!broker_.cafile.empty() || !broker_.certfile.empty()) {
            const char* cafile = broker_.cafile.empty() ? nullptr : broker_.cafile.c_str();
            // Without a CA file the system's store serves, as its folder.
            const char* capath = cafile ? nullptr : "/etc/ssl/certs";
            const int rc = mosquitto_tls_set(
                mosq, cafile, capath, broker_.certfile.empty() ? nullptr : broker_.certfile.c_str(),
                broker_.keyfile.empty() ? nullptr : broker_.keyfile.c_str(),
                [](char* buf, int size, int, void* client) {
                    const auto* self = static_cast<MqttSink*>(mosquitto_userdata(static_cast<mosquitto*>(client)));
                    const int n = std::min(size, static_cast<int>(self->broker_.key_pass.size()));
                    std::memcpy(buf, self->broker_.key_pass.data(), static_cast<std::size_t>(n));
                    return n;
                });
            if (rc == MOSQ_ERR_NOT_SUPPORTED) return no_tls;
            if (rc != MOSQ_ERR_SUCCESS) return std::string("файлы TLS не приняты: ") + mosquitto_strerror(rc);
        }
        return {};
    }

    // Callers hold mutex_.
    void enqueue(const std::string& topic, const Json& pass) {
        queue_.push_back({topic, pass.dump(-1, ' ', false, Json::error_handler_t::replace), false, true});
        drop_oldest(queue_, options_.queue_bound, [this] {
            return "⚠️ MQTT: очередь полна (" + std::to_string(options_.queue_bound) + " проходов), брокер " +
                   broker_.name() + " все еще недоступен: старейшие проходы отбрасываются";
        });
    }
    void set_retained(const std::string& topic, const std::string& payload) {
        auto [it, fresh] = retained_.try_emplace(topic, payload);
        if (!fresh && it->second == payload) return;
        it->second = payload;
        retained_order_.erase(std::remove(retained_order_.begin(), retained_order_.end(), topic), retained_order_.end());
        retained_order_.push_back(topic);
        if (std::find(dirty_.begin(), dirty_.end(), topic) == dirty_.end()) dirty_.push_back(topic);
        wake_.notify_all();
    }

    bool drained() const {
        if (!queue_.empty() || !dirty_.empty()) return false;
        return std::all_of(held_.begin(), held_.end(), [](const auto& entry) { return entry.second.empty(); });
    }

    void run() {
        auto pause = Clock::duration(kFirstPause);
        bool lost = false;
        for (;;) {
            std::string reason;
            const Ending ending = session(reason, lost);
            std::unique_lock lock(mutex_);
            if (ending == Ending::Refused) {
                fatal_ = "MQTT: брокер " + broker_.name() + " не принял подключение: " + reason;
                return;
            }
            if (stopping_ && (ending != Ending::Served || drained() || give_up())) return;
            if (ending == Ending::Served) {
                pause = kFirstPause;
                continue;
            }
            if (!lost) {
                lost = true;
                notes_.push_back("⚠️ MQTT: нет связи с брокером " + broker_.name() + " (" + reason +
                                 "); проходы копятся в очереди (до " + std::to_string(options_.queue_bound) + ")");
            }
            wake_.wait_until(lock, Clock::now() + pause, [&] { return stopping_; });
            if (stopping_) return;  // the broker is away: nothing to wait for at the end
            pause = next_pause(pause);
        }
    }

    // The reason of a TLS failure: the library's OpenSSL lines name the
    // certificate problem.
    std::string tls_reason(int rc) const {
        std::string reason = rc == MOSQ_ERR_TLS ? mosquitto_strerror(rc) : "рукопожатие не состоялось";
        std::string hint;
        for (const auto& line : library_errors_) {
            reason += "; " + line;
            if (line.find("certificate verify failed") != std::string::npos) {
                hint = "сертификат брокера не проверен: он не подписан центром из --mqtt-cafile (или системного "
                       "хранилища), истек или выдан не на имя " + broker_.host;
            } else if (line.find("certificate required") != std::string::npos) {
                hint = "брокер требует сертификат клиента (--mqtt-cert и --mqtt-key)";
            } else if (line.find("unknown ca") != std::string::npos || line.find("bad certificate") != std::string::npos) {
                hint = "брокер не принял сертификат клиента";
            }
        }
        return hint.empty() ? reason : hint + " (" + reason + ")";
    }
    // A certificate either side refused, or no TLS at all at the other end:
    // no retry mends these. A handshake cut short (a broker restarting) is
    // another outage.
    bool tls_failed() const {
        return std::any_of(library_errors_.begin(), library_errors_.end(), [](const std::string& line) {
            return line.find("OpenSSL Error") != std::string::npos &&
                   (line.find("certificate") != std::string::npos || line.find("unknown ca") != std::string::npos ||
                    line.find("wrong version number") != std::string::npos);
        });
    }

    // One connection from its start to its loss (Lost, with the reason), to
    // a refusal that another try would not mend (Refused), or to the end of
    // the queue when stopping (Served).
    Ending session(std::string& reason, bool& lost) {
        mosquitto* mosq = mosquitto_new(nullptr, true, this);
        if (!mosq) {
            reason = "нет памяти для клиента";
            return Ending::Lost;
        }
        struct Destroy {
            mosquitto* m;
            ~Destroy() { mosquitto_destroy(m); }
        } destroy{mosq};
        library_errors_.clear();
        if (const std::string error = configure(mosq); !error.empty()) {
            reason = error;
            return Ending::Refused;
        }
        connack_ = -1;
        mosquitto_connect_callback_set(mosq, [](mosquitto*, void* self, int rc) { static_cast<MqttSink*>(self)->connack_ = rc; });
        mosquitto_publish_callback_set(mosq, [](mosquitto*, void* self, int mid) { static_cast<MqttSink*>(self)->acknowledged(mid); });
        // Not the blocking connect: a broker whose handshake never completes
        // must not hold the watch's end.
        int rc = mosquitto_connect_async(mosq, broker_.host.c_str(), broker_.port, kKeepaliveS);
        if (rc != MOSQ_ERR_SUCCESS) {
            reason = errno_text(rc);
            return Ending::Lost;
        }
        const auto connack_by = Clock::now() + kConnackWait;
        while (connack_ < 0 && rc == MOSQ_ERR_SUCCESS && Clock::now() < connack_by) {
            {
                std::lock_guard lock(mutex_);
                if (give_up()) break;
            }
            rc = mosquitto_loop(mosq, static_cast<int>(kLoopStep.count()), 1);
        }
        if (connack_ > 0) {
            reason = mqtt::connack_text(connack_) + " (" + mosquitto_connack_string(connack_) + ")";
            return connack_ == kConnackServerUnavailable ? Ending::Lost : Ending::Refused;
        }
        if (connack_ < 0 && tls_failed()) {
            // A certificate the broker or we cannot verify: no retry mends it.
            reason = "ошибка TLS: " + tls_reason(rc);
            return Ending::Refused;
        }
        if (connack_ != 0) {
            reason = rc == MOSQ_ERR_TLS          ? "ошибка TLS: " + tls_reason(rc)
                     : rc != MOSQ_ERR_SUCCESS ? errno_text(rc)
                                              : "брокер не ответил за " + std::to_string(kConnackWait.count()) + " с";
            return Ending::Lost;
        }
        {
            std::lock_guard lock(mutex_);
            if (lost) {
                notes_.push_back("✅ MQTT: связь с брокером " + broker_.name() + " восстановлена; в очереди " +
                                 std::to_string(queue_.size()));
                lost = false;
            }
            dropping_ = false;
            // The broker may have lost what it kept: every retained topic again.
            dirty_ = retained_order_;
        }
        for (;;) {
            rc = publish_some(mosq);
            if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop(mosq, static_cast<int>(kLoopStep.count()), 1);
            if (rc != MOSQ_ERR_SUCCESS) {
                reason = errno_text(rc);
                requeue();
                return Ending::Lost;
            }
            std::lock_guard lock(mutex_);
            if (stopping_ && ((drained() && in_flight_.empty()) || give_up())) break;
        }
        mosquitto_disconnect(mosq);
        mosquitto_loop(mosq, static_cast<int>(kLoopStep.count()), 1);
        requeue();
        return Ending::Served;
    }

    // Hands the retained topics, then passes, to the client while the window
    // of unacknowledged messages has room. The library is called without our
    // lock: its loop calls `acknowledged` (which takes our lock) while it
    // holds its own, so holding ours into the library would order the two
    // locks both ways.
    int publish_some(mosquitto* mosq) {
        for (;;) {
            Message m;
            {
                std::lock_guard lock(mutex_);
                if (in_flight_.size() >= kInFlight || (dirty_.empty() && queue_.empty())) return MOSQ_ERR_SUCCESS;
                if (!dirty_.empty()) {
                    m = {dirty_.front(), retained_.at(dirty_.front()), true, false};
                    dirty_.erase(dirty_.begin());
                } else {
                    m = std::move(queue_.front());
                    queue_.pop_front();
                }
            }
            int mid = 0;
            const int rc = mosquitto_publish(mosq, &mid, m.topic.c_str(), static_cast<int>(m.payload.size()),
                                             m.payload.data(), 1, m.retain);
            {
                std::lock_guard lock(mutex_);
                in_flight_passes_ += m.pass;
                in_flight_.emplace_back(mid, std::move(m));
            }
            if (rc != MOSQ_ERR_SUCCESS) return rc;
        }
    }

    // On the client's thread, from within mosquitto_loop.
    void acknowledged(int mid) {
        std::lock_guard lock(mutex_);
        const auto it = std::find_if(in_flight_.begin(), in_flight_.end(), [mid](const auto& e) { return e.first == mid; });
        if (it == in_flight_.end()) return;
        if (it->second.pass) {
            ++delivered_;
            --in_flight_passes_;
        }
        in_flight_.erase(it);
    }

    // What the broker never acknowledged goes back to the queue's front, in
    // order; a retained topic is published again with its current payload.
    void requeue() {
        std::lock_guard lock(mutex_);
        for (auto it = in_flight_.rbegin(); it != in_flight_.rend(); ++it) {
            if (it->second.pass) {
                queue_.push_front(std::move(it->second));
            } else if (std::find(dirty_.begin(), dirty_.end(), it->second.topic) == dirty_.end()) {
                dirty_.insert(dirty_.begin(), it->second.topic);
            }
        }
        in_flight_.clear();
        in_flight_passes_ = 0;
    }

    const MqttOptions options_;
    const mqtt::Broker broker_;

    // Under mutex_, but the client thread's own at the end.
    std::deque<Message> queue_;                      // passes not yet handed to the client
    std::map<int, std::deque<Pass>> held_;           // by address: passes before the barcode was known
    std::map<std::string, std::string> retained_;    // topic -> its current retained payload
    std::vector<std::string> retained_order_;        // the order they were first set in
    std::vector<std::string> dirty_;                 // retained topics to publish
    std::deque<std::pair<int, Message>> in_flight_;  // (mid, message) published, not acknowledged
    std::size_t in_flight_passes_ = 0;
    std::set<std::uint32_t> modules_;                // barcodes seen
    std::set<std::uint32_t> discovered_;             // barcodes whose discovery configs are set
    long long delivered_ = 0;

    // The client thread's own.
    int connack_ = -1;
    std::vector<std::string> library_errors_;
};

}  // namespace

std::unique_ptr<Sink> make_mqtt_sink(const MqttOptions& options, std::ostream& err) {
    return std::make_unique<MqttSink>(options, err);
}

}  // namespace ttr::cli
