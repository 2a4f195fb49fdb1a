#include "trend/link_stats.h"

#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace ttr::trend {

std::uint64_t LinkFigures::refused_total() const {
    std::uint64_t n = 0;
    for (const auto& [kind, count] : refused) n += count;
    return n;
}

std::uint64_t LinkFigures::exceptions_total() const {
    std::uint64_t n = 0;
    for (const auto& [code, count] : exceptions) n += count;
    return n;
}

void LinkStats::record(const SerialLink::ExchangeRecord& exchange) {
    std::lock_guard lock(mutex_);
    ++counts_.requests;
    counts_.stale_bytes += exchange.stale_dropped;
    const ReplyCheck& check = exchange.check;
    if (check.ok()) {
        ++counts_.good;
    } else if (check.kind == ReplyKind::Exception) {
        ++counts_.exceptions[check.exception_code];
    } else if (check.kind == ReplyKind::Empty) {
        ++counts_.no_reply;
    } else {
        ++counts_.refused[check.kind];
    }
    if (!exchange.reply_time) return;
    const std::int64_t us = std::max<std::int64_t>(0, exchange.reply_time->count());
    if (counts_.timed == 0 || us < min_us_) min_us_ = us;
    if (counts_.timed == 0 || us > max_us_) max_us_ = us;
    ++counts_.timed;
    sum_us_ += us;
    ++histogram_[std::min<std::size_t>(static_cast<std::size_t>(us / kBucketUs), kBuckets)];
}

void LinkStats::reset() {
    std::lock_guard lock(mutex_);
    counts_ = {};
    std::fill(histogram_.begin(), histogram_.end(), 0);
    min_us_ = max_us_ = 0;
    sum_us_ = 0;
}

LinkFigures LinkStats::figures() const {
    std::lock_guard lock(mutex_);
    LinkFigures f = counts_;
    if (f.timed == 0) return f;
    f.min_ms = min_us_ / 1000.0;
    f.max_ms = max_us_ / 1000.0;
    f.mean_ms = static_cast<double>(sum_us_ / f.timed) / 1000.0;
    // The smallest time that 95 % of the replies do not exceed: the middle
    // of its step, kept within the extremes.
    const auto rank = static_cast<std::uint64_t>(std::ceil(0.95 * static_cast<double>(f.timed)));
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < histogram_.size(); ++i) {
        seen += histogram_[i];
        if (seen >= rank) {
            // The last step holds everything beyond the others: its middle means nothing.
            const double middle_us = i == kBuckets ? static_cast<double>(max_us_) : (static_cast<double>(i) + 0.5) * kBucketUs;
            f.p95_ms = std::clamp(middle_us, static_cast<double>(min_us_), static_cast<double>(max_us_)) / 1000.0;
            break;
        }
    }
    return f;
}

QString milliseconds_text(double ms) {
    char buf[32];
    const auto printed = std::to_chars(buf, buf + sizeof buf, ms, std::chars_format::fixed, 1);
    return QString::fromLatin1(buf, static_cast<int>(printed.ptr - buf));
}

QString refusal_text(ReplyKind kind) {
    ReplyCheck check;
    check.kind = kind;
    return QString::fromStdString(check.text());
}

QString exception_text(int code) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", code & 0xFF);
    return QStringLiteral("%1 (%2)").arg(QLatin1String(hex), QString::fromStdString(exception_name(code)));
}

QString summary_line(const LinkFigures& f) {
    QStringList parts;
    parts << QStringLiteral("запросов %1").arg(f.requests) << QStringLiteral("ответов без ошибок %1").arg(f.good)
          << QStringLiteral("без ответа %1").arg(f.no_reply);
    QStringList reasons;
    for (const auto& [kind, count] : f.refused) reasons << QStringLiteral("%1: %2").arg(refusal_text(kind)).arg(count);
    parts << QStringLiteral("отвергнуто %1").arg(f.refused_total()) +
                 (reasons.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reasons.join(QStringLiteral("; "))));
    QStringList codes;
    for (const auto& [code, count] : f.exceptions) codes << QStringLiteral("%1: %2").arg(exception_text(code)).arg(count);
    parts << QStringLiteral("исключений %1").arg(f.exceptions_total()) +
                 (codes.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(codes.join(QStringLiteral("; "))));
    parts << QStringLiteral("отброшено устаревших байтов %1").arg(f.stale_bytes);
    if (f.timed == 0) {
        parts << QStringLiteral("время ответа: нет ответов");
    } else {
        parts << QStringLiteral("время ответа: мин %1 мс, среднее %2 мс, 95% %3 мс, макс %4 мс")
                     .arg(milliseconds_text(*f.min_ms), milliseconds_text(*f.mean_ms), milliseconds_text(*f.p95_ms),
                          milliseconds_text(*f.max_ms));
    }
    return QStringLiteral("📊 Статистика обмена: %1").arg(parts.join(QStringLiteral(", ")));
}

}  // namespace ttr::trend
