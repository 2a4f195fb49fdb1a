// The identification at connecting: the device layer's identify(), told in
// the window's log step by step. A value counts only when the reply is the
// device's answer to that very request (address, function, byte count,
// length and CRC); otherwise the log says what was wrong.
#include <QStringList>

#include "connection/connection.h"
#include "core/app_text.h"
#include "modbus/registers.h"

namespace ttr {

namespace {

using device::IdentifyStep;

// The logged reads of parity and stop bits wait 0.5 s; the quiet reads of
// the information 0.2 s.
const device::Call kSettingsCall{0.5, kSlaveReplyPrefix};
const device::Call kInfoCall{0.2, nullptr};

// The log texts of one step, as UTF-8 literals that line() decodes. They are filled by position,
// so the order of the fields matters. `undecided` stays null for the information steps, and read()
// uses it only after is_setting() has held.
struct StepLines {
    const char* start;
    const char* success;  // %1 = value
    const char* nothing;  // the reply was empty (settings), or no value (information)
    const char* failure;  // %1 = reason
    const char* undecided = nullptr;  // settings: a reply that fails the check
};

// The tables are function statics, so the returned reference stays valid for the whole run.
// MaxDelay leaves the switch by `break` and shares the final return, which gives the function a
// result on every path.
const StepLines& lines_of(IdentifyStep step) {
    static const StepLines kParity{"🔧 Запрос четности UART...", "🔧 Четность UART: %1",
                                   "⏳ Ответ на запрос четности не получен", "❌ Ошибка чтения четности: %1",
                                   "⚠️ Не удалось определить четность"};
    static const StepLines kStopBits{"🔧 Запрос количества стоп-битов UART...", "🔧 Количество стоп-битов UART: %1",
                                     "⏳ Ответ на запрос стоп-битов не получен", "❌ Ошибка чтения стоп-битов: %1",
                                     "⚠️ Не удалось определить количество стоп-битов"};
    static const StepLines kBarcode{"📇 Запрос штрих-кода устройства...", "📇 Штрих-код устройства: %1",
                                    "⚠️ Не удалось прочитать штрих-код", "❌ Ошибка чтения штрих-кода: %1"};
    static const StepLines kFirmwareTime{"🕒 Запрос времени сборки ПО...", "🕒 Время сборки ПО: %1",
                                         "⚠️ Не удалось прочитать время сборки ПО",
                                         "❌ Ошибка чтения времени сборки ПО: %1"};
    static const StepLines kMaxDelay{"⏱️ Запрос максимальной задержки ответа...",
                                     "⏱️ Максимальная задержка ответа: %1 мс",
                                     "⚠️ Не удалось прочитать максимальную задержку ответа",
                                     "❌ Ошибка чтения максимальной задержки ответа: %1"};
    switch (step) {
    case IdentifyStep::Parity: return kParity;
    case IdentifyStep::StopBits: return kStopBits;
    case IdentifyStep::Barcode: return kBarcode;
    case IdentifyStep::FirmwareTime: return kFirmwareTime;
    case IdentifyStep::MaxDelay: break;
    }
    return kMaxDelay;
}

QString line(const char* text) { return QString::fromUtf8(text); }

// Splits the steps in two: settings get the longer wait and are written to the state by read(),
// the others are only logged there.
bool is_setting(IdentifyStep step) { return step == IdentifyStep::Parity || step == IdentifyStep::StopBits; }

// Writes the window's lines of each step and keeps what the window shows of
// the settings as they are read.
class WindowTeller : public device::IdentifyObserver {
public:
    // Holds the context by reference, so the teller must not outlive the call it is made for;
    // identify_device keeps it on the stack.
    explicit WindowTeller(const ConnectionContext& ctx) : ctx_(ctx) {}

    // Only the parity and stop bits are filled here, by read(). A setting that could not be read
    // keeps its default text, and identify_device adds the barcode and the device line afterwards.
    DeviceIdentity result;

    device::Call call(IdentifyStep step) const override { return is_setting(step) ? kSettingsCall : kInfoCall; }

    void starting(IdentifyStep step) override {
        // The heading for the information block hangs on the barcode step and is logged just
        // before that step's own start line.
        if (step == IdentifyStep::Barcode) ctx_.log(QStringLiteral("📋 Чтение дополнительной информации об устройстве..."));
        ctx_.log(line(lines_of(step).start));
    }

    void read(IdentifyStep step, const device::Exchange& e) override {
        const StepLines& lines = lines_of(step);
        // Information values are only logged here; identify_device takes them from the result of
        // identify().
        if (!is_setting(step)) {
            if (e.check.ok()) {
                ctx_.log(line(lines.success).arg(e.check.value));
            } else {
                // Silence passes an empty reason and gives the bare text; a reply that failed its
                // check gets the reason appended.
                nothing(lines, e.reply.empty() ? std::string() : e.check.text());
            }
            return;
        }
        // Tested before the check, so that silence is logged as no answer rather than as a faulty
        // one.
        if (e.reply.empty()) {
            ctx_.log(line(lines.nothing));
            return;
        }
        // Returns before anything is stored: after a bad reply the state keeps the setting used to
        // open the port.
        if (!e.check.ok()) {
            ctx_.log(QStringLiteral("%1: %2").arg(line(lines.undecided), qs(e.check.text())));
            return;
        }
        const int value = e.check.value;
        AppState& state = ctx_.state;
        if (step == IdentifyStep::Parity) {
            const QString text = qs(parity_text_from_code(value));
            // Codes other than 1 and 2 are stored as no parity, while the text shown comes
            // separately from parity_text_from_code(). The enum and the text must be kept in
            // agreement when a code is added.
            switch (value) {
            case 1: state.device_parity = Parity::Even; break;
            case 2: state.device_parity = Parity::Odd; break;
            default: state.device_parity = Parity::None; break;
            }
            state.parity_text.set(text);
            result.parity = text;
            ctx_.log(line(lines.success).arg(text));
        } else {
            const std::string short_text = stop_bits_text_from_code(value);
            // Code 2 gives two stop bits and any other code one. The state receives the long text,
            // whereas the result keeps the short one for the connection's log line.
            state.device_stop_bits = value == 2 ? StopBits::Two : StopBits::One;
            state.stop_bits_text.set(qs(long_stop_bits_text(short_text)));
            result.stop_bits = qs(short_text);
            ctx_.log(line(lines.success).arg(state.stop_bits_text.get()));
        }
    }

    void read32(IdentifyStep step, const device::Reading32& reading) override {
        const StepLines& lines = lines_of(step);
        if (!reading.value) {
            // A silent device gives the bare text; a reading that failed for another reason has
            // that reason added.
            nothing(lines, reading.silent ? std::string() : reading.reason);
            return;
        }
        ctx_.log(line(lines.success).arg(static_cast<long long>(*reading.value)));
    }

    // Logs the failed step and stores nothing, so a setting keeps its earlier value in the state
    // and its default text in `result`.
    bool failed(IdentifyStep step, const std::exception& error) override {
        ctx_.log(line(lines_of(step).failure).arg(QString::fromUtf8(error.what())));
        return true;
    }

private:
    void nothing(const StepLines& lines, const std::string& reason) {
        QString text = line(lines.nothing);
        if (!reason.empty()) text += QStringLiteral(": ") + qs(reason);
        ctx_.log(text);
    }

    const ConnectionContext& ctx_;
};

// Tests for presence, not for zero: 0 with the suffix " мс" prints "0 мс", while an empty optional
// prints "--" without the suffix.
template <typename T>
QString or_dashes(const std::optional<T>& value, const QString& suffix = {}) {
    return value ? QString::number(*value) + suffix : QStringLiteral("--");
}

}  // namespace

// Apart from the barcode, everything is read from the state at the time of the call, so the
// firmware time and the delay must be stored first. All seven strings are substituted in one arg()
// call.
QString device_line(const AppState& state, const std::optional<long long>& barcode) {
    return QStringLiteral("Адрес: %1, Скорость: %2, Четность: %3, Стоп-биты: %4, Штрих-код: %5, "
                          "Время сборки ПО: %6, Макс. задержка: %7")
        .arg(QString::number(state.device_address.load()), QString::number(state.device_baudrate.load()),
             state.parity_text.get(), state.stop_bits_text.get(), or_dashes(barcode),
             or_dashes(state.device_firmware_time), or_dashes(state.device_max_delay_ms, QStringLiteral(" мс")));
}

// Combines two sources: the teller collects the settings' texts while identify() runs, and the
// returned Identity supplies the barcode, firmware time and delay. A missing barcode is only
// reported here; connect_to_device decides to close the link over it.
DeviceIdentity identify_device(const ConnectionContext& ctx) {
    WindowTeller teller(ctx);
    const device::Identity id = ctx.state.session().identify(&teller);
    DeviceIdentity result = teller.result;
    // Set ahead of the try block, so an exception while storing or logging the rest does not lose
    // the barcode on which the connection depends.
    if (id.barcode.value) result.barcode = *id.barcode.value;
    try {
        // Cleared first, so a device whose build time can't be read does not show the one left by
        // the previous device.
        ctx.state.device_firmware_time.reset();
        if (id.firmware_time.value) ctx.state.device_firmware_time = *id.firmware_time.value;
        // The optional is assigned whole, so an unread delay clears the old value as well.
        ctx.state.device_max_delay_ms = id.max_response_delay_ms;
        // Built after both values are stored, but not shown yet: the caller displays it only once
        // the device is accepted.
        result.device_line = device_line(ctx.state, result.barcode);
        QStringList unread;
        // Each missing value adds its name. With only the delay unread, the warning ends in that
        // one name; with several, they are joined by commas.
        if (!id.barcode.value) unread << QStringLiteral("штрих-код");
        if (!id.firmware_time.value) unread << QStringLiteral("время сборки ПО");
        if (!id.max_response_delay_ms) unread << QStringLiteral("максимальная задержка ответа");
        if (unread.isEmpty()) {
            ctx.log(QStringLiteral("✅ Дополнительная информация об устройстве получена"));
        } else {
            ctx.log(QStringLiteral("⚠️ Дополнительная информация об устройстве получена не вся: не прочитано — %1")
                        .arg(unread.join(QStringLiteral(", "))));
        }
    } catch (const std::exception& e) {
        ctx.log(QStringLiteral("❌ Ошибка чтения дополнительной информации: %1").arg(QString::fromUtf8(e.what())));
    }
    return result;
}

}  // namespace ttr
