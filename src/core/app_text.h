// Small helpers for log lines and widget texts shared by the subsystems.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <string>

#include "core/app_context.h"

namespace ttr {

inline QString qs(const std::string& utf8) { return QString::fromStdString(utf8); }

// Sets a label's text on the GUI thread. From a worker the change is posted;
// the task looks the label up when it runs, so a rebuilt panel gets it.
inline void set_label_text(AppContext& ctx, QPointer<QLabel> Rs485Widgets::*label,
                           const QString& text) {
    auto apply = [&ctx, label, text] {
        if (QLabel* widget = (ctx.*label).data()) widget->setText(text);
    };
    if (ctx.on_gui_thread()) {
        apply();
    } else {
        ctx.post(apply, 0);
    }
}

inline const QString kNotConnectedLine = QStringLiteral("❌ Нет активного подключения");

}  // namespace ttr
