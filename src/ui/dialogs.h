// Modal boxes and the save dialog, behind one seam: the program shows the
// platform's real dialogs, tests answer them without a person.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

class QWidget;

namespace ttr {

struct SaveFileOptions {
    QString title;
    QString initial_dir;   // may not exist; the dialog then picks its own
    QString initial_file;  // bare file name
    QStringList filters;   // "Text files (*.txt)", ...
    QString default_suffix;
    bool confirm_overwrite = true;
};

// A box's text with every line longer than `max_line` characters shortened
// in the middle ("…" between its head and its tail): a port path of
// thousands of characters would otherwise fill the screen with one line.
// The log keeps the whole text.
QString shorten_box_text(const QString& text, int max_line = 160);

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    // The chosen path exactly as the dialog gives it; no value: cancelled.
    // A failure of the dialog itself is thrown as std::exception.
    virtual std::optional<QString> save_file(QWidget* parent, const SaveFileOptions& options) = 0;
};

// The platform's message boxes and file dialog.
class QtDialogs : public Dialogs {
public:
    void error(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    std::optional<QString> save_file(QWidget* parent, const SaveFileOptions& options) override;
};

// Records every call and gives scripted answers (tests of all subsystems).
class ScriptedDialogs : public Dialogs {
public:
    enum class Kind { Error, Warning, SaveFile };
    struct Call {
        Kind kind;
        QString title;
        QString text;
        SaveFileOptions save;  // for SaveFile
    };
    // Answers for save_file, used in order; none left means cancel.
    struct SaveAnswer {
        std::optional<QString> path;
        QString failure;  // non-empty: the dialog throws this text
    };

    void error(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    std::optional<QString> save_file(QWidget* parent, const SaveFileOptions& options) override;

    void answer_save(std::optional<QString> path) { save_answers.push_back({std::move(path), {}}); }
    void fail_save(QString failure) { save_answers.push_back({std::nullopt, std::move(failure)}); }
    std::vector<Call> of_kind(Kind kind) const;

    std::vector<Call> calls;
    std::deque<SaveAnswer> save_answers;
};

}  // namespace ttr
