/*
 * Turns the decoder's transactions into Russian text for the window, CSV rows and run statistics.
 * Registers are looked up by function and number, raw values become labelled values, and these
 * feed the request and answer texts that the one-line and CSV forms put together. Those functions
 * keep no state, so a transaction can be rendered in any form and any order. The tally is
 * separate: it takes transactions one by one, groups them by module address and is read out as
 * summary lines.
 */
#include "device/monitor_text.h"

#include <charconv>

#include "device/session.h"
#include "device/values_csv.h"
#include "modbus/register_text.h"
#include "modbus/registers.h"

namespace ttr::device::monitor {

namespace {

// The result keeps a pointer to the map's register, so the map's entries must outlive it. Outside
// the map reg stays null and the text is the bare number.
RegisterValue value_at(int function, int number, int raw) {
    RegisterValue v;
    v.number = number;
    v.reg = register_at(function, number);
    v.raw = raw;
    v.text = v.reg ? text_of(*v.reg, raw) : std::to_string(raw);
    return v;
}

std::string joined_values(const std::vector<RegisterValue>& values) {
    std::string s;
    for (const auto& v : values) s += (s.empty() ? "" : ", ") + v.label();
    return s;
}

// A field of a CSV row: quoted when it holds the separator, a quote or a
// line end, its quotes doubled.
std::string csv_field(std::string_view text) {
    // Text with none of these characters passes through unchanged; a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Empty for Answered, Unrequested and Broadcast; csv_row relies on that to leave the cause column
// blank for them.
std::string failure_text(const Transaction& t) {
    switch (t.outcome) {
    case Outcome::NoReply: return "нет ответа";
    case Outcome::Damaged: return "поврежденный ответ: " + t.check.text();
    case Outcome::Exception: return t.check.text();
    default: return {};
    }
}

}  // namespace

// The range check comes before the lookup, so a number of -1 (no request) or one past the map
// gives null. Function 6 shares the holding registers with function 3.
const Register* register_at(int function, int number) {
    if (function == fn::kReadInput) {
        return number >= 0 && number < ireg::kCount ? &input_register(number) : nullptr;
    }
    if (function == fn::kReadHolding || function == fn::kWriteSingle) {
        return number >= 0 && number < hreg::kCount ? &holding_register(number) : nullptr;
    }
    return nullptr;
}

std::string register_label(int function, int number) {
    const Register* reg = register_at(function, number);
    return reg ? std::string(reg->name) : "регистр " + std::to_string(number);
}

std::string_view outcome_key(Outcome outcome) {
    switch (outcome) {
    case Outcome::Answered: return "answered";
    case Outcome::Exception: return "exception";
    case Outcome::NoReply: return "no_reply";
    case Outcome::Damaged: return "damaged";
    case Outcome::Unrequested: return "unrequested";
    case Outcome::Broadcast: return "broadcast";
    }
    // Reached only by a value outside the enumeration; with no default in the switch, a compiler
    // can warn when a new outcome is not handled.
    return "unknown";
}

// Works from the stored reg rather than a new lookup, because the value does not remember which
// function it came from.
std::string RegisterValue::label() const {
    return (reg ? std::string(reg->name) : "регистр " + std::to_string(number)) + " = " + text;
}

// Value i belongs to register first + i: a read starting at 10 that returns two values yields
// registers 10 and 11.
std::vector<RegisterValue> reply_values(const Transaction& t) {
    std::vector<RegisterValue> out;
    const std::vector<int> raws = t.values();
    for (std::size_t i = 0; i < raws.size(); ++i) {
        // An unrequested reply to a read does not say which registers it holds.
        // (A write's reply has the shape of a request: it is never unrequested.)
        if (!t.request) {
            RegisterValue v;
            v.number = static_cast<int>(i);
            v.raw = raws[i];
            v.text = std::to_string(raws[i]);
            out.push_back(v);
            continue;
        }
        out.push_back(value_at(t.function(), t.first_register() + static_cast<int>(i), raws[i]));
    }
    return out;
}

std::optional<RegisterValue> written_value(const Transaction& t) {
    const auto value = t.written();
    if (!value) return std::nullopt;
    // Always looked up as function 6, since only a write request carries a value.
    return value_at(fn::kWriteSingle, t.first_register(), *value);
}

std::string request_text(const Transaction& t) {
    if (!t.request) return {};
    const int function = t.function();
    // The dereference needs written() to hold a value for every request of function 6; keep the
    // two in step.
    if (function == fn::kWriteSingle) return "запись " + written_value(t)->label();
    const int count = t.count();
    if (count == 1) return "чтение " + register_label(function, t.first_register());
    return "чтение " + std::to_string(count) + " рег. с " + register_label(function, t.first_register());
}

std::string answer_text(const Transaction& t) {
    switch (t.outcome) {
    case Outcome::Answered:
        // The echoed value is not repeated here, as line() already shows it in the request's text.
        if (t.check.kind == ReplyKind::WriteEcho) return "запись подтверждена";
        return joined_values(reply_values(t));
    case Outcome::Unrequested: {
        // An unrequested exception has a code to show instead of values. Plain values come out
        // numbered from 0, as in "регистр 0 = 41".
        const std::string what =
            t.check.kind == ReplyKind::Exception ? t.check.text() : joined_values(reply_values(t));
        return "ответ без запроса, функция " + std::to_string(t.function()) + ": " + what;
    }
    case Outcome::Broadcast: return "широковещательно, без ответа";
    default: return failure_text(t);
    }
}

std::string milliseconds(Micros us) {
    // 12345 µs gives "12.3". to_chars writes no terminating zero, hence the string is built from
    // the range up to end. 32 characters hold any Micros value: at most 16 digits before the
    // point.
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, static_cast<double>(us) / 1000.0,
                                         std::chars_format::fixed, 1);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

std::string line(const Transaction& t, std::string_view time, bool hex) {
    std::string s(time);
    const std::string address = std::to_string(t.address());
    switch (t.outcome) {
    case Outcome::Answered:
        s += " → " + address + " " + request_text(t) + " ← " + answer_text(t);
        break;
    case Outcome::Exception: s += " → " + address + " " + request_text(t) + " ❌ " + answer_text(t); break;
    case Outcome::Damaged: s += " → " + address + " " + request_text(t) + " ❌ " + answer_text(t); break;
    case Outcome::NoReply: s += " → " + address + " " + request_text(t) + " ⏳ " + answer_text(t); break;
    case Outcome::Unrequested: s += " ← " + address + " ❓ " + answer_text(t); break;
    case Outcome::Broadcast: s += " → 0 " + request_text(t) + " (" + answer_text(t) + ")"; break;
    }
    if (t.reply_time) s += " (" + milliseconds(*t.reply_time) + " мс)";
    if (hex) {
        // Either frame may be absent: NoReply has no reply, Unrequested no request.
        if (t.request) s += " [запрос " + to_hex(t.request->bytes) + "]";
        if (t.reply) s += " [ответ " + to_hex(t.reply->bytes) + "]";
    }
    return s;
}

// The column order must match the order in which csv_row pushes its fields: twelve, then two more
// with hex. Both must be called with the same hex.
std::string csv_header(bool hex) {
    std::string h = "Время,Адрес,Функция,Регистр,Имя,Количество,Запись,Итог,Значения,Текст,Время ответа (мс),Причина";
    if (hex) h += ",Запрос,Ответ";
    return h;
}

std::string csv_row(const Transaction& t, std::string_view time, bool hex) {
    std::vector<std::string> f;
    f.emplace_back(time);
    f.push_back(std::to_string(t.address()));
    f.push_back(std::to_string(t.function()));
    const int first = t.first_register();
    f.push_back(first >= 0 ? std::to_string(first) : "");
    const Register* reg = first >= 0 ? register_at(t.function(), first) : nullptr;
    f.emplace_back(reg ? reg->name : std::string_view{});
    f.push_back(t.request ? std::to_string(t.count()) : "");
    const auto written = t.written();
    f.push_back(written ? std::to_string(*written) : "");
    f.emplace_back(outcome_key(t.outcome));
    // The decoded numbers alone (degrees, volts, codes), as the table of passes has them.
    std::string numbers;
    for (const auto& v : reply_values(t)) {
        numbers += (numbers.empty() ? "" : " ") + (v.reg ? number_text(*v.reg, v.raw) : std::to_string(v.raw));
    }
    f.push_back(numbers);
    // Failures go to the cause column below instead, so at most one of the two is filled; a
    // broadcast leaves both empty.
    f.push_back(t.outcome == Outcome::Answered || t.outcome == Outcome::Unrequested ? answer_text(t) : "");
    f.push_back(t.reply_time ? milliseconds(*t.reply_time) : "");
    f.push_back(failure_text(t));
    if (hex) {
        f.push_back(t.request ? to_hex(t.request->bytes) : "");
        f.push_back(t.reply ? to_hex(t.reply->bytes) : "");
    }
    std::string row;
    // Quoting happens only here, so the fields above are stored raw and must not be quoted
    // beforehand.
    for (std::size_t i = 0; i < f.size(); ++i) row += (i ? "," : "") + csv_field(f[i]);
    return row;
}

// Equals requests minus answered, because add() puts each request that was not answered under
// exactly one cause.
std::uint64_t ModuleTally::failed() const {
    std::uint64_t n = 0;
    for (const auto& [key, entry] : failures) n += entry.second;
    return n;
}

// Can be less than the number of replies: one that arrived in the same chunk as its request has no
// time. Timed exceptions and damaged replies count too.
std::uint64_t ModuleTally::timed() const {
    std::uint64_t n = 0;
    for (const auto& [tenths, count] : reply_times) n += count;
    return n;
}

std::optional<double> ModuleTally::reply_time_ms(double q) const {
    const std::uint64_t n = timed();
    if (n == 0) return std::nullopt;
    // The nearest rank: the smallest time with at least q of the replies at or below it.
    auto rank = static_cast<std::uint64_t>(q * static_cast<double>(n) + 0.999999);
    // q = 0 would give rank 0; raised to 1, it selects the minimum.
    rank = std::max<std::uint64_t>(1, std::min(rank, n));
    std::uint64_t seen = 0;
    for (const auto& [tenths, count] : reply_times) {
        seen += count;
        if (seen >= rank) return static_cast<double>(tenths) / 10.0;
    }
    // Not reached in practice: seen ends at n, and rank is never above n.
    return static_cast<double>(reply_times.rbegin()->first) / 10.0;
}

// Broadcasts are counted before modules_ is touched, so address 0 gets no module entry from them.
// Unrequested replies create an entry but count neither as requests nor in the reply times.
void Tally::add(const Transaction& t) {
    if (t.outcome == Outcome::Broadcast) {
        ++broadcasts_;
        return;
    }
    ModuleTally& m = modules_[t.address()];
    if (t.outcome == Outcome::Unrequested) {
        ++m.unrequested;
        return;
    }
    ++m.requests;
    if (t.outcome == Outcome::Answered) {
        ++m.answered;
    } else {
        std::string key(cause_key(t.check.kind));
        std::string text = t.outcome == Outcome::NoReply ? "нет ответа" : t.check.text();
        if (t.outcome == Outcome::Exception) {
            // Each exception code gets its own key, so codes 2 and 3 are tallied apart.
            key += "_" + std::to_string(t.check.exception_code);
        }
        auto& entry = m.failures[key];
        entry.first = std::move(text);
        ++entry.second;
    }
    // Rounds to the nearest tenth of a millisecond: 12345 µs falls in bin 123, 12350 µs in bin
    // 124. Binning keeps the map small over a long run.
    if (t.reply_time && t.outcome != Outcome::NoReply) ++m.reply_times[(*t.reply_time + 50) / 100];
}

std::vector<std::string> Tally::lines(std::uint64_t unframed) const {
    std::vector<std::string> out;
    // Takes milliseconds, unlike milliseconds(), which takes microseconds.
    const auto ms = [](double v) {
        char text[32];
        const auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 1);
        return ec == std::errc() ? std::string(text, end) : std::string("?");
    };
    // The maps are ordered, so modules come out by ascending address and causes by key, whatever
    // order they arrived in.
    for (const auto& [address, m] : modules_) {
        std::string s = "Модуль " + std::to_string(address) + ": запросов " + std::to_string(m.requests) +
                        ", ответов " + std::to_string(m.answered) + ", сбоев " + std::to_string(m.failed());
        if (!m.failures.empty()) {
            s += " (";
            bool first = true;
            for (const auto& [key, entry] : m.failures) {
                s += (first ? "" : ", ") + entry.first + ": " + std::to_string(entry.second);
                first = false;
            }
            s += ")";
        }
        if (m.unrequested > 0) s += ", ответов без запроса " + std::to_string(m.unrequested);
        // With at least one timed reply every quantile below has a value, which the dereferences
        // depend on.
        if (m.timed() > 0) {
            s += "; время ответа: мин " + ms(*m.reply_time_ms(0)) + ", медиана " + ms(*m.reply_time_ms(0.5)) +
                 ", 95% " + ms(*m.reply_time_ms(0.95)) + ", макс " + ms(*m.reply_time_ms(1)) + " мс";
        }
        out.push_back(s);
    }
    if (broadcasts_ > 0) out.push_back("Широковещательных записей: " + std::to_string(broadcasts_));
    // Added even after an empty run, so the result always has at least one line. The count comes
    // from the caller; the tally sees no bytes.
    out.push_back("Байтов вне кадров: " + std::to_string(unframed));
    return out;
}

}  // namespace ttr::device::monitor
