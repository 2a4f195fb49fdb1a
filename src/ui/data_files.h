// The four data files (3.png, 4.png, 4.ico, help.txt): where they are looked
// up, the temporary copy in packaged mode, and loading the icons.
//
// Modes: the executable carries the files as Qt resources under :/ttr. When
// the files lie beside the executable (the build tree, where CMake copies them
// into bin/) the program runs unpackaged and uses them there. Anywhere else
// (an installed or copied executable) it runs packaged: the embedded files
// are the bundle, copied into a fresh temporary directory that an exit hook
// removes.
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <ostream>

class QLabel;
class QWidget;

namespace ttr {

// In the order in which they are copied.
const QStringList& data_file_names();
// Where the executable carries its data files.
inline const QString kEmbeddedDataDir = QStringLiteral(":/ttr");

struct ResourceMode {
    bool packaged = false;
    // The packaging's bundle directory; none: the current working directory.
    std::optional<QString> bundle_dir;
};

// The directory that holds the running executable (works before the
// application object exists).
QString program_dir();
// Unpackaged when any data file lies in `program_dir`; packaged otherwise,
// with the embedded files as the bundle when the executable carries them.
ResourceMode detect_resource_mode(const QString& program_dir,
                                  const QString& embedded_dir = kEmbeddedDataDir);

// One progress line on `out`, flushed at once.
void say(std::ostream& out, const QString& line);

class DataFiles {
public:
    using AtExit = std::function<void(std::function<void()>)>;

    DataFiles(std::optional<QString>& temp_dir, ResourceMode mode, QString program_dir,
              std::ostream& out);

    // Packaged: the temporary directory, the exit hook (through at_exit) and
    // the copies; unpackaged: temp_dir := the program directory. Never throws.
    void setup_resources(const AtExit& at_exit);
    void extract_resources();
    void cleanup_temp_dir();
    // temp_dir, then the working directory (bare name), then in packaged mode
    // the program directory; else the bare name. Never throws.
    QString get_resource_path(const QString& filename) const;

    bool packaged() const { return mode_.packaged; }
    std::ostream& out() const { return out_; }

private:
    std::optional<QString>& temp_dir_;
    ResourceMode mode_;
    QString program_dir_;
    std::ostream& out_;
};

// Load an image file of the given format; throw std::runtime_error with the
// reason when it is missing or not accepted.
QIcon load_icon(const QString& path, const char* format);
QImage load_image(const QString& path, const char* format);

// The main window's icon: 4.ico, else 4.png (then also every later window's
// default), else the platform's; one line on the progress stream.
void set_main_window_icon(QWidget* window, const DataFiles& files);
// The title image from 3.png into `title_icon` and a new label; no label when
// it cannot be loaded. One line on the progress stream.
QLabel* make_title_image(QWidget* parent, const DataFiles& files, QImage& title_icon);

}  // namespace ttr
