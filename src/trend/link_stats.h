// Request and reply statistics of the current connection, counted from the
// link's record of every exchange (device/exchange_stats.h), and their texts.
#pragma once

#include <QString>

#include "device/exchange_stats.h"
#include "modbus/modbus.h"

namespace ttr::trend {

using LinkFigures = device::ExchangeFigures;
using LinkStats = device::ExchangeStats;

// "1.2" with a "." whatever the locale.
QString milliseconds_text(double ms);
// The figures as one line: "📊 Статистика обмена: запросов 120, ..."
QString summary_line(const LinkFigures& f);
// Short texts of one refusal reason and one exception code.
QString refusal_text(ReplyKind kind);
QString exception_text(int code);

}  // namespace ttr::trend
