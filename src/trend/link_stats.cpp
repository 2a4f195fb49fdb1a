/*
 * Formats the exchange figures for the log. Small formatters turn single values into text, and the
 * summary joins their results into one line, where refusals and exceptions add a bracketed
 * breakdown only when there are some.
 */
#include "trend/link_stats.h"

#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace ttr::trend {

QString milliseconds_text(double ms) {
    char buf[32];
    const auto printed = std::to_chars(buf, buf + sizeof buf, ms, std::chars_format::fixed, 1);
    return QString::fromLatin1(buf, static_cast<int>(printed.ptr - buf));
}

QString refusal_text(ReplyKind kind) {
    // Only the kind is set, so the wording comes from ReplyCheck::text() and is not kept a second
    // time here.
    ReplyCheck check;
    check.kind = kind;
    return QString::fromStdString(check.text());
}

QString exception_text(int code) {
    char hex[8];
    // The mask keeps the code to two hex digits: 2 prints as 02, and a negative int cannot spread
    // to eight digits and overrun the buffer's room.
    std::snprintf(hex, sizeof hex, "%02X", code & 0xFF);
    return QStringLiteral("%1 (%2)").arg(QLatin1String(hex), QString::fromStdString(exception_name(code)));
}

QString summary_line(const LinkFigures& f) {
    QStringList parts;
    parts << QStringLiteral("запросов %1").arg(f.requests) << QStringLiteral("ответов без ошибок %1").arg(f.good)
          << QStringLiteral("без ответа %1").arg(f.no_reply);
    QStringList reasons;
    for (const auto& [kind, count] : f.refused) {
        reasons << QStringLiteral("%1: %2").arg(refusal_text(kind)).arg(count);
    }
    // Semicolons part the reasons inside the brackets because commas already part the figures
    // outside.
    parts << QStringLiteral("отвергнуто %1").arg(f.refused_total()) +
                 (reasons.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reasons.join(QStringLiteral("; "))));
    QStringList codes;
    for (const auto& [code, count] : f.exceptions) codes << QStringLiteral("%1: %2").arg(exception_text(code)).arg(count);
    parts << QStringLiteral("исключений %1").arg(f.exceptions_total()) +
                 (codes.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(codes.join(QStringLiteral("; "))));
    parts << QStringLiteral("отброшено устаревших байтов %1").arg(f.stale_bytes);
    // The four times are dereferenced only when at least one reply was timed.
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
