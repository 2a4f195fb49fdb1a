// What the window shows when the device misbehaves: one row per fault, each
// saying what the log and the value label show, and that the next read works.
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cctype>

#include "connected_fixture.h"
#include "modbus/registers.h"

using namespace std::chrono_literals;
using ttr::sim::Fault;
using ttr::sim::FaultRule;
namespace fault = ttr::sim::fault;

namespace {

enum class Op { ReadTemperature, SendParameter };

// One fault with what it must leave behind. The name also becomes the test's name, with everything
// but letters and digits removed.
struct FaultRow {
    const char* name;
    Fault fault;
    Op op = Op::ReadTemperature;
    // A line that must appear: exactly, or as a prefix when it ends in ": ".
    QString line;
    bool value_shown = false;  // the reply is good after all
    QString dropped;           // hex the next request drops first, if any
};

// googletest finds this overload by argument lookup and prints the name in place of the object's
// bytes.
void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.name; }

// Ends in ": ", so a row that uses it alone is matched as a prefix and accepts whichever reason
// follows.
const QString kFailure = QStringLiteral("❌ Ошибка чтения температуры: ");
const QString kNoReply = QStringLiteral("⏳ Ответ на запрос температуры не получен");

// Gives a complete line, compared exactly. The code is padded to two upper-case hex digits: 2
// becomes "02" and 10 becomes "0A".
QString exception_line(int code) {
    const QString hex = QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
    return kFailure + QStringLiteral("исключение Modbus %1 (%2)").arg(hex, QString::fromStdString(ttr::exception_name(code)));
}

std::vector<FaultRow> rows() {
    auto read = [](const char* name, Fault f, QString line, bool shown = false, QString dropped = {}) {
        return FaultRow{name, std::move(f), Op::ReadTemperature, std::move(line), shown, std::move(dropped)};
    };
    // The normal reply is 010402001978FA: address 01, function 04, two data bytes, 0019 = 25, then
    // the CRC. Split after 3 bytes it gives 010402 and 001978FA. With a 50 ms gap the parts are
    // joined and the value is shown. With 700 ms the first part is logged alone and the rest is
    // left for the next request to drop.
    std::vector<FaultRow> out = {
        read("silence", fault::Silence{}, kNoReply),
        read("late reply", fault::Late{700ms}, kNoReply, false, QStringLiteral("010402001978FA")),
        read("reply twice", fault::Twice{}, kFailure),
        read("split inside the wait", fault::Split{3, 50ms}, QStringLiteral("🌡️ Температура реле: 25 °C"), true),
        read("split outside the wait", fault::Split{3, 700ms}, QStringLiteral("📥 Получен ответ от slave: 010402"),
             false, QStringLiteral("001978FA")),
        read("bad CRC", fault::BadCrc{}, kFailure),
        read("garbage before", fault::Garbage{}, kFailure),
        read("another address", fault::WrongAddress{}, kFailure),
        read("wrong byte count", fault::ByteCount{4}, kFailure),
        read("local echo", fault::Echo{}, kFailure),
        FaultRow{"write echo with another value", fault::Value{5}, Op::SendParameter,
                 QStringLiteral("❌ Ошибка установки параметра: "), false, {}},
    };
    // FaultRow keeps a bare pointer to its name, so the names need static storage to outlive this
    // function. The order follows the codes: code 10 takes index 9, "exception 0A".
    static const char* const kCodes[] = {"exception 01", "exception 02", "exception 03", "exception 04",
                                         "exception 05", "exception 06", "exception 07", "exception 08",
                                         "exception 09", "exception 0A", "exception 0B"};
    for (int code = 1; code <= 11; ++code) {
        out.push_back(read(kCodes[code - 1], fault::Exception{code}, exception_line(code)));
    }
    return out;
}

// Joins the window fixture with the row parameter, so each row gets a fresh fixture.
class FaultTable : public Connected, public ::testing::WithParamInterface<FaultRow> {
protected:
    void run(Op op) {
        if (op == Op::ReadTemperature) {
            app->widgets().temp_btn->click();
        } else {
            // The 7 has to differ from the 5 in the fault::Value row, or the echo would match and
            // no failure would be reported.
            app->widgets().param_var.set(QStringLiteral("CMD"));
            app->widgets().param_value_var.set(QStringLiteral("7"));
            app->widgets().param_send_btn->click();
        }
    }
};

TEST_P(FaultTable, ShowsWhatHappenedAndTheNextReadWorks) {
    const FaultRow& row = GetParam();
    // A known text, so that an unchanged label can be told from one that was written.
    app->widgets().temp_value_label->setText(QStringLiteral("--"));
    // The rule has to end after one request: the second read below expects a good reply, and
    // clear_faults() is not called in between.
    sim->add_fault(FaultRule{row.fault, std::nullopt, std::nullopt, 0, 1});

    run(row.op);
    const QStringList log = log_messages();
    // A prefix row also needs text after the prefix, so a failure line with an empty reason does
    // not pass.
    const bool prefix = row.line.endsWith(QStringLiteral(": "));
    const auto hit = std::find_if(log.begin(), log.end(), [&](const QString& line) {
        return prefix ? line.startsWith(row.line) && line.size() > row.line.size() : line == row.line;
    });
    EXPECT_NE(hit, log.end()) << "no line " << row.line.toStdString() << " in\n"
                              << log.join('\n').toStdString();
    if (row.op == Op::ReadTemperature) {
        EXPECT_EQ(app->widgets().temp_value_label->text(), row.value_shown ? "25 °C" : "--");
        // The label alone would not reveal a bad reply whose value was only logged, so the log is
        // searched as well.
        if (!row.value_shown) {
            for (const QString& line : log) EXPECT_FALSE(line.startsWith("🌡️ Температура реле:")) << line.toStdString();
        }
    }

    // The next read shows the device's own value, after dropping what was left.
    clear_log_text();
    // 31 differs from the 25 in the faulty exchange, so leftover bytes taken for the new reply
    // would show up.
    sim->set_input(ttr::ireg::INT_TEMP, 31);
    app->widgets().temp_btn->click();
    const QStringList next = log_messages();
    if (!row.dropped.isEmpty()) {
        EXPECT_TRUE(next.contains("🗑️ Отброшены устаревшие байты: " + row.dropped)) << next.join('\n').toStdString();
    }
    // value() gives an empty string for an index out of range, so an empty log fails the check
    // without stopping the program.
    EXPECT_EQ(next.value(next.size() - 1), "🌡️ Температура реле: 31 °C") << next.join('\n').toStdString();
    EXPECT_EQ(app->widgets().temp_value_label->text(), "31 °C");
}

// googletest accepts only letters, digits and underscores in these names, so "bad CRC" becomes
// "badCRC". Two rows that differ only in spaces or punctuation would collide. The cast is needed
// because isalnum() is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<FaultRow>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             }
                             return name;
                         });

// The port goes away in the middle of an exchange: the read says so in the
// operator's words, and the window stays usable.
TEST_F(Connected, AnUnpluggedDeviceFailsTheReadWithItsCause) {
    sim->add_fault(FaultRule{fault::HangUp{}});
    app->widgets().temp_btn->click();
    const QString last = log_messages().back();
    // The cause is checked up to the opening bracket; what stands inside it is left open.
    EXPECT_TRUE(last.startsWith(kFailure + "устройство отключено (")) << last.toStdString();
    app->widgets().temp_btn->click();
    EXPECT_TRUE(log_messages().back().startsWith(kFailure)) << log_messages().back().toStdString();
}

}  // namespace
