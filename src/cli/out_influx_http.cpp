// --influx: the line protocol posted to InfluxDB itself on libcurl, batched,
// from a thread of this output, so that a slow or absent database never
// holds up the bus. Lines wait in a bounded queue (the oldest go past it,
// counted) and leave it only when the database has taken them (204); a
// database away is tried again with a growing pause, one that refuses the
// token ends the watch.
#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <ostream>
#include <thread>

#include "cli/secret.h"
#include "cli/service_sink.h"

namespace ttr::cli {

namespace {

constexpr std::size_t kBatch = 1000;  // lines per post
constexpr long kConnectTimeoutMs = 5000, kPostTimeoutMs = 15000;

std::string host_of(const std::string& url) {
    const auto start = url.find("://") + 3;
    return url.substr(start, url.find('/', start) - start);
}

class InfluxHttpSink : public ServiceSink {
public:
    InfluxHttpSink(const InfluxOptions& options, std::ostream& err) : ServiceSink(err), options_(options) {
        const std::string usage =
            "--influx: нужен адрес вида http://HOST:8086/write?db=БАЗА (InfluxDB 1.x) или "
            "http://HOST:8086/api/v2/write?org=ОРГ&bucket=БАКЕТ (2.x)";
        const bool http = options.url.rfind("http://", 0) == 0, https = options.url.rfind("https://", 0) == 0;
        if (!http && !https) throw Failure(kExitUsage, usage);
        v2_ = options.url.find("/api/v2/write?") != std::string::npos;
        if (v2_ ? options.url.find("bucket=") == std::string::npos
                : options.url.find("/write?") == std::string::npos || options.url.find("db=") == std::string::npos) {
            throw Failure(kExitUsage, usage);
        }
        if (options.url.find('@') != std::string::npos) {
            throw Failure(kExitUsage, std::string("--influx: имя и пароль в адресе не принимаются (их видят все в списке "
                                                  "процессов); укажите --influx-token-file FILE или переменную ") +
                                          influx::kTokenVariable);
        }
        static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (init != CURLE_OK) throw Failure(kExitUsage, "--influx: libcurl не запустилась");
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        if (https && (info->features & CURL_VERSION_SSL) == 0) {
            throw Failure(kExitUsage, "--influx: https:// недоступен: libcurl этой системы без TLS");
        }
        token_ = read_secret("--influx-token-file", options.token_file, influx::kTokenVariable);
        if (!v2_ && !token_.empty() && token_.find(':') == std::string::npos) {
            throw Failure(kExitUsage, "--influx-token-file: для InfluxDB 1.x нужен вид ИМЯ:ПАРОЛЬ");
        }
        start([this] { run(); });
    }
    ~InfluxHttpSink() override { stop(); }

    void pass(const Module& module, const Pass& pass) override {
        before_pass();
        std::lock_guard lock(mutex_);
        queue_.push_back(influx_line(module, pass));
        trim();
        wake_.notify_all();
    }

    std::string finish(Json& summary) override {
        stop();
        print_notes();
        std::lock_guard lock(mutex_);
        summary["influx"] = {{"delivered", delivered_}, {"dropped", dropped_}, {"rejected", rejected_},
                             {"undelivered", queue_.size()}};
        return "; InfluxDB: доставлено " + std::to_string(delivered_) + ", отброшено " + std::to_string(dropped_) +
               (rejected_ > 0 ? ", отвергнуто " + std::to_string(rejected_) : std::string()) + ", не доставлено " +
               std::to_string(queue_.size());
    }

private:
    // The oldest lines go past the bound; callers hold mutex_.
    void trim() {
        drop_oldest(queue_, options_.queue_bound, [this] {
            return "⚠️ InfluxDB: очередь полна (" + std::to_string(options_.queue_bound) + " строк), база " +
                   host_of(options_.url) + " все еще недоступна: старейшие строки отбрасываются";
        });
    }

    enum class Result { Taken, Rejected, Refused, Away };

    void run() {
        auto pause = Clock::duration(kFirstPause);
        bool lost = false;
        for (;;) {
            std::vector<std::string> batch;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                if (queue_.empty() || give_up()) return;
                const std::size_t n = std::min(kBatch, queue_.size());
                batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.begin() + static_cast<std::ptrdiff_t>(n)));
                queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
            }
            std::string reason;
            const Result result = post(batch, reason);
            std::unique_lock lock(mutex_);
            if (result == Result::Refused) {
                fatal_ = "InfluxDB: база " + host_of(options_.url) + " не приняла запись: " + reason;
                for (auto it = batch.rbegin(); it != batch.rend(); ++it) queue_.push_front(std::move(*it));
                return;
            }
            if (result == Result::Taken || result == Result::Rejected) {
                (result == Result::Taken ? delivered_ : rejected_) += static_cast<long long>(batch.size());
                if (result == Result::Rejected) {
                    notes_.push_back("⚠️ InfluxDB: база отвергла " + std::to_string(batch.size()) + " строк: " + reason);
                }
                if (lost) {
                    // The backlog as it was when the database came back.
                    notes_.push_back("✅ InfluxDB: связь с базой " + host_of(options_.url) + " восстановлена; в очереди " +
                                     std::to_string(batch.size() + queue_.size()));
                    lost = false;
                }
                dropping_ = false;
                pause = kFirstPause;
                continue;
            }
            // Away: the batch back at the front, in order, and a pause.
            for (auto it = batch.rbegin(); it != batch.rend(); ++it) queue_.push_front(std::move(*it));
            trim();
            if (!lost) {
                lost = true;
                notes_.push_back("⚠️ InfluxDB: нет связи с базой " + host_of(options_.url) + " (" + reason +
                                 "); строки копятся в очереди (до " + std::to_string(options_.queue_bound) + ")");
            }
            wake_.wait_until(lock, Clock::now() + pause, [&] { return stopping_; });
            if (stopping_) return;  // the database is away: nothing to wait for at the end
            pause = next_pause(pause);
        }
    }

    static std::size_t collect(char* data, std::size_t size, std::size_t n, void* body) {
        auto* text = static_cast<std::string*>(body);
        const std::size_t bytes = size * n;
        if (text->size() < 4096) text->append(data, std::min<std::size_t>(bytes, 4096 - text->size()));
        return bytes;
    }
    // Aborts a post under way once the end's wait is over.
    static int progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* sink = static_cast<InfluxHttpSink*>(self);
        std::lock_guard lock(sink->mutex_);
        return sink->give_up() ? 1 : 0;
    }

    Result post(const std::vector<std::string>& batch, std::string& reason) {
        std::string body;
        for (const auto& line : batch) body += line + "\n";
        CURL* curl = curl_easy_init();
        if (!curl) {
            reason = "libcurl: нет памяти";
            return Result::Away;
        }
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/plain; charset=utf-8");
        const std::string authorization = "Authorization: Token " + token_;
        if (v2_ && !token_.empty()) headers = curl_slist_append(headers, authorization.c_str());
        std::string answer;
        curl_easy_setopt(curl, CURLOPT_URL, options_.url.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        if (!v2_ && !token_.empty()) curl_easy_setopt(curl, CURLOPT_USERPWD, token_.c_str());
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kPostTimeoutMs);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        const CURLcode rc = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        if (rc != CURLE_OK) {
            reason = curl_easy_strerror(rc);
            // A certificate that cannot be verified is not mended by waiting.
            if (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE) return Result::Refused;
            return Result::Away;
        }
        if (status >= 200 && status < 300) return Result::Taken;
        reason = "HTTP " + std::to_string(status) + (answer.empty() ? "" : ": " + answer);
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
        if (status == 401 || status == 403) {
            reason = "токен или имя и пароль не приняты (" + reason + ")";
            return Result::Refused;
        }
        if (status == 404) {
            reason = "нет такой базы или бакета (" + reason + ")";
            return Result::Refused;
        }
        if (status == 400 || status == 413 || status == 422) return Result::Rejected;  // sending them again mends nothing
        return Result::Away;  // 5xx, 429: the database is busy or restarting
    }

    const InfluxOptions options_;
    bool v2_ = false;
    std::string token_;  // never printed

    // Under mutex_.
    std::deque<std::string> queue_;
    long long delivered_ = 0, rejected_ = 0;
};

}  // namespace

std::unique_ptr<Sink> make_influx_http_sink(const InfluxOptions& options, std::ostream& err) {
    return std::make_unique<InfluxHttpSink>(options, err);
}

}  // namespace ttr::cli
