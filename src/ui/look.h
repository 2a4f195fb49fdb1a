// Fonts, colours, borders, character widths and packing of the window's
// widgets. Colours are kept as widget properties and turned into rules of
// one style sheet for the window (a rule per look the widgets have, chosen
// by a property of the widget), so that other subsystems change one colour
// without knowing the rest of a widget's look, and a window's start parses
// one sheet instead of one per widget.
#pragma once

#include <QBoxLayout>
#include <QFont>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;

namespace ttr::look {

inline constexpr const char* kWindowBg = "#f0f0f0";
inline constexpr const char* kTitleFg = "#2c3e50";
inline constexpr const char* kGreen = "#27ae60";
inline constexpr const char* kRed = "#e74c3c";
inline constexpr const char* kWhite = "#ffffff";

// Arial, or its metric twin where Arial is not installed.
QFont arial(int point_size, bool bold = false);

// On Windows, the application's default font becomes Segoe UI, else Arial,
// else Arial's metric twin; elsewhere nothing changes. Qt's default there is
// "MS Shell Dlg 2", which a system without Tahoma (wine's prefix) resolves to
// a math font whose Latin letters line edits do not draw: every drop-down
// and entry holding a number or a port name looked empty.
void set_default_font_families();
// The window's light colours (Windows 10's light scheme: black text on
// #f0f0f0, white entries) become the application's palette, on Windows
// always (with its own "windowsvista" style), elsewhere when the palette in
// force is dark. A dark system palette (Windows' dark mode, a dark desktop
// theme) would otherwise turn the labels' text white on the window's fixed
// light ground.
void keep_light_palette();
QPalette light_palette();
// Consolas, or the nearest monospaced font.
QFont consolas(int point_size);
// The toolkit's default font with every attribute set, so that a widget that
// uses it does not inherit a parent's font.
QFont default_font();

enum class Relief { Plain, Raised, Flat, Groove, Entry };

// Text and background colours ("#rrggbb"); empty means the toolkit's own.
void set_foreground(QWidget* widget, const QString& colour);
void set_background(QWidget* widget, const QString& colour);
void set_disabled_background(QWidget* widget, const QString& colour);
void set_relief(QWidget* widget, Relief relief);
// Rules of the widget's own ("QGroupBox { ... } QGroupBox::title { ... }"),
// put into the window's sheet for this widget (and, as on a sheet of its
// own, what it holds of the same class).
void set_style_rules(QWidget* widget, const QString& rules);
// Puts the looks the widget takes with these colours into the sheet at once,
// so that switching to them later (a state's colour) re-styles the widget
// alone rather than the whole window.
void allow_colours(QWidget* widget, const QStringList& foregrounds, const QStringList& backgrounds);
// Gives the window the one style sheet, after its widgets are built and
// before it is shown; a look added later reaches it too. Once per window.
void install_style_sheet(QWidget* window);
// The rules of the window's sheet that give the widget its look; empty for
// a widget without one.
QString style_rules(const QWidget* widget);
QString foreground(const QWidget* widget);
QString background(const QWidget* widget);
QString disabled_background(const QWidget* widget);

// Fixed width of `chars` average characters of the widget's own font, plus
// its border, padding and, for lists and spin boxes, the arrow part. Captions,
// buttons and lists get at least the width of their text and entries.
// Call after the font, the text and the colours are set.
void set_width_chars(QWidget* widget, int chars);
int char_width(const QWidget* widget, int chars);

// The window's background (#f0f0f0) behind a window and all it holds.
void paint_window_background(QWidget* window);

// Packing like the side=left / side=top packer: each widget has `pad` px of
// space on both sides along the packing direction, and the spaces of
// neighbours add up. A row leaves its unused width empty at its right end.
class Pack {
public:
    enum class Side { Left, Top };
    Pack(QWidget* frame, Side side);
    // Space between the frame's edge and its contents.
    Pack& margins(int left, int top, int right, int bottom);

    // `cross` adds space on the two other sides (top/bottom in a row,
    // left/right in a column). `align` keeps a widget at its own size
    // (columns otherwise stretch every widget across their width).
    Pack& add(QWidget* widget, int pad, int cross = 0, Qt::Alignment align = {}, int stretch = 0);
    // Extra fixed space at this point.
    Pack& space(int px);
    // Closes the packing with the last widget's trailing space.
    void end();

private:
    QBoxLayout* layout_;
    Side side_;
    int pending_ = 0;
};

}  // namespace ttr::look
