/*
 * Shows message boxes and asks for a save path, either through Qt's modal dialogs or from a
 * script. QtDialogs blocks until the user answers. ScriptedDialogs opens nothing: it logs the call
 * in `calls` and takes save answers from the front of `save_answers`.
 */
#include "ui/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <stdexcept>

namespace ttr {

// Splitting keeps empty lines, so the text's line structure survives. The ellipsis counts towards
// the limit: with max_line 160 a longer line keeps 79 characters of its head and 80 of its tail,
// 160 in all. max_line must be at least 1.
QString shorten_box_text(const QString& text, int max_line) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.size() <= max_line) continue;
        const int head = (max_line - 1) / 2;
        const int tail = max_line - 1 - head;
        line = line.left(head) + QStringLiteral("…") + line.right(tail);
    }
    return lines.join(QLatin1Char('\n'));
}

void QtDialogs::error(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

void QtDialogs::warning(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
}

std::optional<QString> QtDialogs::save_file(QWidget* parent, const SaveFileOptions& options) {
    QFileDialog dialog(parent, options.title, options.initial_dir);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(options.filters);
    dialog.setDefaultSuffix(options.default_suffix);
    // The option is the negative of ours, hence the inversion.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.confirm_overwrite);
    dialog.selectFile(options.initial_file);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) return std::nullopt;
    return chosen.first();
}

void ScriptedDialogs::error(QWidget*, const QString& title, const QString& text) {
    calls.push_back({Kind::Error, title, text, {}});
}

void ScriptedDialogs::warning(QWidget*, const QString& title, const QString& text) {
    calls.push_back({Kind::Warning, title, text, {}});
}

std::optional<QString> ScriptedDialogs::save_file(QWidget*, const SaveFileOptions& options) {
    // Logged before the answer is looked up, so cancelled and failing calls are recorded too.
    calls.push_back({Kind::SaveFile, options.title, {}, options});
    if (save_answers.empty()) return std::nullopt;
    SaveAnswer answer = std::move(save_answers.front());
    // Removed before the throw below, so a scripted failure is used up like any other answer.
    save_answers.pop_front();
    if (!answer.failure.isEmpty()) throw std::runtime_error(answer.failure.toStdString());
    return answer.path;
}

std::vector<ScriptedDialogs::Call> ScriptedDialogs::of_kind(Kind kind) const {
    std::vector<Call> out;
    for (const auto& call : calls) {
        if (call.kind == kind) out.push_back(call);
    }
    return out;
}

}  // namespace ttr
