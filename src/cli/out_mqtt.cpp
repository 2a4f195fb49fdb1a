// MQTT on libmosquitto: each pass as watch's JSON object at QoS 1 to
// PREFIX/<barcode>/state, the module's availability retained (and as the
// client's last will), Home Assistant's discovery configs on request.
//
// The watch thread only puts messages into a bounded queue; a thread of this
// output owns the client: it connects, publishes, waits for the broker's
// acknowledgements and reconnects with a growing pause. A message leaves the
// queue only when the broker has acknowledged it, so a broker that goes away
// loses no pass: what it never acknowledged is sent again on a fresh
// connection (a fresh client, so the library never resends it a second time).
#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <ostream>
#include <thread>

#include "cli/out_mqtt.h"

namespace ttr::cli {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kQueueBound = 10'000;      // passes kept while the broker is away
constexpr std::size_t kInFlight = 100;           // published, not yet acknowledged
constexpr int kKeepaliveS = 30;
constexpr auto kConnackWait = 10s;
constexpr auto kFirstPause = 1s, kLongestPause = 30s;  // between connection attempts
constexpr auto kDrainWait = 5s;                  // at the end, for the queue to be delivered
constexpr auto kLoopStep = 50ms;

struct Message {
    std::string topic;
    std::string payload;
    bool retain = false;
    bool pass = false;  // a state message: counted as delivered or dropped
};

class MqttSink : public Sink {
public:
    MqttSink(const MqttOptions& options, std::ostream& err)
        : prefix_(options.topic), ha_discovery_(options.ha_discovery), broker_(mqtt::broker_of(options)), err_(err) {
        static const int init = mosquitto_lib_init();
        (void)init;
        worker_ = std::thread([this] { run(); });
    }
    ~MqttSink() override { stop(Clock::now()); }

    void pass(const Module& module, const Json& pass) override {
        print_notes();
        std::lock_guard lock(mutex_);
        if (!module.barcode) {
            // No topic until the barcode is known: the pass waits for it.
            held_.push_back(pass);
            if (held_.size() + queue_.size() > kQueueBound) {
                held_.pop_front();
                ++dropped_;
            }
            return;
        }
        const std::uint32_t barcode = *module.barcode;
        if (!will_topic_) {
            will_topic_ = mqtt::availability_topic(prefix_, barcode);
            if (ha_discovery_) {
                for (auto& [topic, payload] : mqtt::discovery_configs(prefix_, module)) set_retained(topic, payload);
            }
        }
        for (Json& held : held_) {
            held["barcode"] = barcode;
            enqueue(mqtt::state_topic(prefix_, barcode), held);
        }
        held_.clear();
        // Availability before the state that proves it.
        const bool answered = module_answered(pass);
        set_retained(mqtt::availability_topic(prefix_, barcode), answered ? "online" : "offline");
        enqueue(mqtt::state_topic(prefix_, barcode), pass);
        modules_[barcode] = true;
        wake_.notify_all();
    }

    std::string finish(Json& summary) override {
        {
            std::lock_guard lock(mutex_);
            // A clean disconnect sends no last will: say it ourselves.
            for (const auto& [barcode, known] : modules_) set_retained(mqtt::availability_topic(prefix_, barcode), "offline");
        }
        stop(Clock::now() + kDrainWait);
        print_notes();
        std::lock_guard lock(mutex_);
        const std::size_t left = queue_.size() + held_.size() + in_flight_passes_;
        summary["mqtt"] = {{"delivered", delivered_}, {"dropped", dropped_}, {"undelivered", left}};
        return "; MQTT: доставлено " + std::to_string(delivered_) + ", отброшено " + std::to_string(dropped_) +
               ", не доставлено " + std::to_string(left);
    }

private:
    // Callers hold mutex_.
    void enqueue(const std::string& topic, const Json& pass) {
        queue_.push_back({topic, pass.dump(-1, ' ', false, Json::error_handler_t::replace), false, true});
        if (queue_.size() + held_.size() > kQueueBound) {
            queue_.pop_front();
            ++dropped_;
        }
    }
    void set_retained(const std::string& topic, const std::string& payload) {
        auto [it, fresh] = retained_.try_emplace(topic, payload);
        if (!fresh && it->second == payload) return;
        it->second = payload;
        retained_order_.erase(std::remove(retained_order_.begin(), retained_order_.end(), topic), retained_order_.end());
        retained_order_.push_back(topic);
        dirty_.push_back(topic);
        wake_.notify_all();
    }

    void note(const std::string& line) {
        std::lock_guard lock(mutex_);
        notes_.push_back(line);
    }
    // Lines from the client's thread, written by the watch's own thread.
    void print_notes() {
        std::vector<std::string> notes;
        {
            std::lock_guard lock(mutex_);
            notes.swap(notes_);
        }
        for (const auto& line : notes) err_ << line << std::endl;
    }

    void stop(Clock::time_point give_up) {
        {
            std::lock_guard lock(mutex_);
            if (!worker_.joinable()) return;
            stopping_ = true;
            give_up_ = give_up;
        }
        wake_.notify_all();
        worker_.join();
    }

    bool drained() const { return queue_.empty() && dirty_.empty() && held_.empty(); }

    void run() {
        auto pause = Clock::duration(kFirstPause);
        bool lost = false;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || will_topic_; });
                if (stopping_ && (!will_topic_ || Clock::now() >= give_up_)) return;
            }
            std::string reason;
            const bool served = session(reason, lost);
            std::unique_lock lock(mutex_);
            if (stopping_ && (drained() || Clock::now() >= give_up_)) return;
            if (served) {
                pause = kFirstPause;
                continue;
            }
            if (!lost) {
                lost = true;
                notes_.push_back("⚠️ MQTT: нет связи с брокером " + broker_.name() + " (" + reason +
                                 "); проходы копятся в очереди (до " + std::to_string(kQueueBound) + ")");
            }
            const auto until = Clock::now() + pause;
            wake_.wait_until(lock, until, [&] { return stopping_; });
            if (stopping_) wake_.wait_until(lock, std::min(until, give_up_));
            pause = std::min<Clock::duration>(pause * 2, kLongestPause);
        }
    }

    // One connection from connect to its loss (false, with the reason) or to
    // the end of the queue when stopping (true).
    bool session(std::string& reason, bool& lost) {
        mosquitto* mosq = mosquitto_new(nullptr, true, this);
        if (!mosq) {
            reason = "нет памяти для клиента";
            return false;
        }
        struct Destroy {
            mosquitto* m;
            ~Destroy() { mosquitto_destroy(m); }
        } destroy{mosq};
        std::string will;
        {
            std::lock_guard lock(mutex_);
            will = *will_topic_;
        }
        mosquitto_will_set(mosq, will.c_str(), 7, "offline", 1, true);
        if (!broker_.user.empty()) {
            mosquitto_username_pw_set(mosq, broker_.user.c_str(), broker_.password.empty() ? nullptr : broker_.password.c_str());
        }
        if (broker_.tls) mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        connack_ = -1;
        mosquitto_connect_callback_set(mosq, [](mosquitto*, void* self, int rc) { static_cast<MqttSink*>(self)->connack_ = rc; });
        mosquitto_publish_callback_set(mosq, [](mosquitto*, void* self, int mid) { static_cast<MqttSink*>(self)->acknowledged(mid); });
        int rc = mosquitto_connect(mosq, broker_.host.c_str(), broker_.port, kKeepaliveS);
        if (rc != MOSQ_ERR_SUCCESS) {
            reason = rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc);
            return false;
        }
        const auto connack_by = Clock::now() + kConnackWait;
        while (connack_ < 0 && rc == MOSQ_ERR_SUCCESS && Clock::now() < connack_by) {
            rc = mosquitto_loop(mosq, static_cast<int>(kLoopStep.count()), 1);
        }
        if (connack_ != 0) {
            reason = connack_ > 0 ? mosquitto_connack_string(connack_) : rc != MOSQ_ERR_SUCCESS ? mosquitto_strerror(rc) : "брокер не ответил";
            return false;
        }
        {
            std::lock_guard lock(mutex_);
            if (lost) {
                notes_.push_back("✅ MQTT: связь с брокером " + broker_.name() + " восстановлена; в очереди " +
                                 std::to_string(queue_.size()));
                lost = false;
            }
            // The broker may have lost what it kept: every retained topic again.
            dirty_ = retained_order_;
        }
        for (;;) {
            rc = publish_some(mosq);
            if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop(mosq, static_cast<int>(kLoopStep.count()), 1);
            if (rc != MOSQ_ERR_SUCCESS) {
                reason = rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc);
                requeue();
                return false;
            }
            std::lock_guard lock(mutex_);
            if (stopping_ && ((drained() && in_flight_.empty()) || Clock::now() >= give_up_)) break;
        }
        mosquitto_disconnect(mosq);
        mosquitto_loop(mosq, static_cast<int>(kLoopStep.count()), 1);
        requeue();
        return true;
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

    // What the broker never acknowledged goes back to the queue's front, in order.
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

    const std::string prefix_;
    const bool ha_discovery_;
    const mqtt::Broker broker_;
    std::ostream& err_;

    mutable std::mutex mutex_;  //!< Protects everything below but connack_ and worker_
    std::condition_variable wake_;
    std::deque<Message> queue_;                      // passes not yet handed to the client
    std::deque<Json> held_;                          // passes before the barcode was known
    std::map<std::string, std::string> retained_;    // topic -> its current retained payload
    std::vector<std::string> retained_order_;        // the order they were first set in
    std::vector<std::string> dirty_;                 // retained topics to publish
    std::deque<std::pair<int, Message>> in_flight_;  // (mid, message) published, not acknowledged
    std::size_t in_flight_passes_ = 0;
    std::map<std::uint32_t, bool> modules_;          // barcodes seen
    std::optional<std::string> will_topic_;
    std::vector<std::string> notes_;
    long long delivered_ = 0;
    long long dropped_ = 0;
    bool stopping_ = false;
    Clock::time_point give_up_{};
    int connack_ = -1;  // the client thread's own
    std::thread worker_;
};

}  // namespace

std::unique_ptr<Sink> make_mqtt_sink(const MqttOptions& options, std::ostream& err) {
    return std::make_unique<MqttSink>(options, err);
}

}  // namespace ttr::cli
