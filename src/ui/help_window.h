// The help window "Справка".
#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

namespace ttr {

class DataFiles;
class Dialogs;

// Strict UTF-8 with LF, CR LF and CR each turned into one "\n". Throws
// std::runtime_error naming the first bad byte.
QString decode_help_text(const QByteArray& bytes);

// Opens one more non-modal help window owned by `owner`, or shows one of the
// two error boxes. Returns the window, or nullptr when none was opened.
QWidget* show_help(QWidget* owner, const DataFiles& files, Dialogs& dialogs);

}  // namespace ttr
