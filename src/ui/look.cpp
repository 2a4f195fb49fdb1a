#include "ui/look.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QStringList>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionSpinBox>
#include <QVariant>
#include <algorithm>

namespace ttr::look {
namespace {

constexpr const char* kFg = "ttrForeground";
constexpr const char* kBg = "ttrBackground";
constexpr const char* kDisabledBg = "ttrDisabledBackground";
constexpr const char* kRelief = "ttrRelief";
// The widget's look: the number of its rules in the one style sheet.
constexpr const char* kLook = "ttrLook";
// On a window: it holds the one style sheet.
constexpr const char* kHoldsSheet = "ttrHoldsStyleSheet";

// Button and label borders and paddings; set_width_chars adds them.
constexpr int kButtonBorder = 2;
constexpr int kButtonPadX = 4;
constexpr int kLabelPadX = 1;
constexpr int kGrooveBorder = 2;
constexpr int kEntryBorder = 2;
constexpr int kEntryPadX = 1;

QString prop(const QWidget* w, const char* name) { return w->property(name).toString(); }

Relief relief_of(const QWidget* w) {
    const QVariant v = w->property(kRelief);
    return v.isValid() ? static_cast<Relief>(v.toInt()) : Relief::Plain;
}

QString colour_rules(const QString& fg, const QString& bg) {
    QString s;
    if (!fg.isEmpty()) s += QStringLiteral("color: %1; ").arg(fg);
    if (!bg.isEmpty()) s += QStringLiteral("background-color: %1; ").arg(bg);
    return s;
}

QString button_style(const QString& fg, const QString& bg, Relief relief) {
    const QString edge = bg.isEmpty() ? QStringLiteral("#c0c0c0") : bg;
    const QString border = relief == Relief::Flat
                               ? QStringLiteral("border: %1px solid %2; ").arg(kButtonBorder).arg(edge)
                               : QStringLiteral("border: %1px outset %2; ").arg(kButtonBorder).arg(edge);
    return QStringLiteral(
               "QPushButton { %1%2padding: 1px %3px; }"
               " QPushButton:pressed { border-style: %4; }"
               " QPushButton:disabled { color: rgba(255, 255, 255, 120); }")
        .arg(colour_rules(fg, bg), border)
        .arg(kButtonPadX)
        .arg(relief == Relief::Flat ? QStringLiteral("solid") : QStringLiteral("inset"));
}

QString label_style(const QString& fg, const QString& bg, Relief relief) {
    QString s = colour_rules(fg, bg);
    if (relief == Relief::Groove) {
        s += QStringLiteral("border: %1px groove %2; ")
                 .arg(kGrooveBorder)
                 .arg(bg.isEmpty() ? QStringLiteral("#c0c0c0") : bg);
    }
    s += QStringLiteral("padding: 0px %1px;").arg(kLabelPadX);
    return QStringLiteral("QLabel { %1 }").arg(s);
}

QString entry_style(const QString& fg, const QString& bg, const QString& disabled_bg) {
    QString s = QStringLiteral("QLineEdit { %1border: %2px inset #d9d9d9; padding: 1px %3px; }")
                    .arg(colour_rules(fg, bg))
                    .arg(kEntryBorder)
                    .arg(kEntryPadX);
    if (!disabled_bg.isEmpty()) {
        s += QStringLiteral(" QLineEdit:disabled { background-color: %1; }").arg(disabled_bg);
    }
    return s;
}

// The check button keeps the platform's drawing, so that its tick stays;
// the palette gives the tick box its colour.
void apply_check_palette(QCheckBox* box, const QString& fg, const QString& bg) {
    QPalette pal = box->palette();
    if (!fg.isEmpty()) {
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            pal.setColor(group, QPalette::WindowText, QColor(fg));
            pal.setColor(group, QPalette::Text, QColor(fg));
        }
    }
    if (!bg.isEmpty()) {
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            pal.setColor(group, QPalette::Base, QColor(bg));
        }
    }
    box->setPalette(pal);
}

// Every look a widget of the program has had, as rules for the one style
// sheet of its window: each rule's selector carries the look's number
// (QPushButton[ttrLook="7"]), so a widget takes its look by that property.
// GUI thread only.
struct Looks {
    QHash<QString, int> numbers;   // a widget's own rules -> their number
    QString sheet;                 // every look's rules, by number
    QList<QPointer<QWidget>> windows;  // the windows that hold the sheet
};
Looks& looks() {
    static Looks all;
    return all;
}

// "QPushButton { a } QPushButton:pressed { b }" as the rules of look `n`:
// each class name that begins a selector gets the look's property. Rules
// without a selector (colours of another kind of widget) apply, as on the
// widget's own sheet, to the widget and all it holds.
QString numbered_rules(const QString& own, int n) {
    const QString mark = QStringLiteral("[%1=\"%2\"]").arg(QLatin1String(kLook)).arg(n);
    if (!own.contains(QLatin1Char('{'))) {
        return QStringLiteral("*%1, *%1 * { %2}\n").arg(mark, own);
    }
    static const QRegularExpression selector_start(QStringLiteral("(^|\\}\\s*|,\\s*)(Q[A-Za-z]+)"));
    QString rules = own;
    rules.replace(selector_start, QStringLiteral("\\1\\2") + mark);
    return rules + QLatin1Char('\n');
}

// The number of these rules in the one sheet; a look no window has had
// before is added, and the windows that hold the sheet get it anew.
int look_number(const QString& own) {
    Looks& all = looks();
    const auto found = all.numbers.constFind(own);
    if (found != all.numbers.constEnd()) return *found;
    const int n = static_cast<int>(all.numbers.size());
    all.numbers.insert(own, n);
    all.sheet += numbered_rules(own, n);
    for (const QPointer<QWidget>& window : all.windows) {
        if (window) window->setStyleSheet(all.sheet);
    }
    return n;
}

// The rules a widget's look comes to on a sheet of its own.
QString own_rules(QWidget* w) {
    const QString fg = prop(w, kFg);
    const QString bg = prop(w, kBg);
    const Relief relief = relief_of(w);
    if (qobject_cast<QPushButton*>(w)) return button_style(fg, bg, relief);
    if (qobject_cast<QLabel*>(w)) return label_style(fg, bg, relief);
    if (qobject_cast<QLineEdit*>(w)) return entry_style(fg, bg, prop(w, kDisabledBg));
    return colour_rules(fg, bg);
}

// The widget takes look `n` from its window's sheet; once polished, Qt
// reads a changed property only at a new polish.
void take_look(QWidget* w, int n) {
    if (w->property(kLook) == QVariant(n)) return;
    w->setProperty(kLook, n);
    if (w->testAttribute(Qt::WA_WState_Polished)) {
        w->style()->unpolish(w);
        w->style()->polish(w);
        w->update();
    }
}

void apply(QWidget* w) {
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
        apply_check_palette(box, prop(w, kFg), prop(w, kBg));
        return;
    }
    take_look(w, look_number(own_rules(w)));
    // With a style sheet the label counts as framed, and Qt would then
    // indent the text by half an "x" on each side, clipping it.
    if (auto* label = qobject_cast<QLabel*>(w)) label->setIndent(0);
}

void set_prop(QWidget* w, const char* name, const QVariant& value) {
    if (!w) return;
    if (w->property(name) == value) return;
    w->setProperty(name, value);
    apply(w);
}

}  // namespace

void set_style_rules(QWidget* widget, const QString& rules) {
    if (widget) take_look(widget, look_number(rules));
}

void allow_colours(QWidget* widget, const QStringList& foregrounds, const QStringList& backgrounds) {
    if (!widget) return;
    const QVariant fg = widget->property(kFg);
    const QVariant bg = widget->property(kBg);
    for (const QString& colour : foregrounds) {
        widget->setProperty(kFg, colour);
        look_number(own_rules(widget));
    }
    widget->setProperty(kFg, fg);
    for (const QString& colour : backgrounds) {
        widget->setProperty(kBg, colour);
        look_number(own_rules(widget));
    }
    widget->setProperty(kBg, bg);
}

void install_style_sheet(QWidget* window) {
    if (!window || window->property(kHoldsSheet).toBool()) return;
    window->setProperty(kHoldsSheet, true);
    looks().windows.append(window);
    window->setStyleSheet(looks().sheet);
}

QString style_rules(const QWidget* widget) {
    if (!widget) return {};
    const QVariant n = widget->property(kLook);
    if (!n.isValid()) return {};
    for (auto it = looks().numbers.constBegin(); it != looks().numbers.constEnd(); ++it) {
        if (it.value() == n.toInt()) return numbered_rules(it.key(), it.value());
    }
    return {};
}

void set_default_font_families() {
#ifdef _WIN32
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    QApplication::setFont(font);
#endif
}

QPalette light_palette() {
    const QColor black(Qt::black), white(Qt::white), ground(kWindowBg);
    QPalette p(black, ground, white, QColor(0xa0a0a0), QColor(0xa0a0a0), black, white, white, ground);
    p.setColor(QPalette::Midlight, QColor(0xe3e3e3));
    p.setColor(QPalette::Shadow, QColor(0x696969));
    p.setColor(QPalette::AlternateBase, QColor(0xf5f5f5));
    p.setColor(QPalette::Highlight, QColor(0x0078d7));
    p.setColor(QPalette::HighlightedText, white);
    p.setColor(QPalette::Link, QColor(0x0000ff));
    p.setColor(QPalette::LinkVisited, QColor(0xff00ff));
    p.setColor(QPalette::ToolTipBase, QColor(0xffffdc));
    p.setColor(QPalette::ToolTipText, black);
    p.setColor(QPalette::PlaceholderText, QColor(0x787878));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, QColor(0x787878));
    }
    p.setColor(QPalette::Disabled, QPalette::Base, ground);
    return p;
}

void keep_light_palette() {
#ifdef _WIN32
    QApplication::setStyle(QStringLiteral("windowsvista"));
#else
    const QPalette now = QApplication::palette();
    if (now.color(QPalette::Window).lightness() > now.color(QPalette::WindowText).lightness()) return;
#endif
    QApplication::setPalette(light_palette());
}

QFont arial(int point_size, bool bold) {
    QFont f;
    f.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(point_size);
    f.setBold(bold);
    f.setItalic(false);
    return f;
}

QFont consolas(int point_size) {
    QFont f;
    f.setFamilies({QStringLiteral("Consolas"), QStringLiteral("Liberation Mono"),
                   QStringLiteral("DejaVu Sans Mono")});
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPointSize(point_size);
    f.setBold(false);
    f.setItalic(false);
    return f;
}

QFont default_font() {
    const QFont app = QApplication::font();
    // Every family of the toolkit's font, not the first alone: where that
    // one is missing (Segoe UI under wine), the next serves instead of a
    // serif face.
    QStringList families = app.families();
    if (families.isEmpty()) families << app.family();
    QFont f(families, app.pointSize(), app.weight(), app.italic());
    f.setStyleHint(app.styleHint());
    // Asked for smoothing: at the toolkit's size under wine (8.25 pt,
    // 11 px) Liberation Sans otherwise lost its capital I ("NHWD_T
    // MEOUT_S"). On Linux the lists draw the same either way.
    f.setStyleStrategy(QFont::StyleStrategy(app.styleStrategy() | QFont::PreferAntialias));
    return f;
}

void set_foreground(QWidget* widget, const QString& colour) { set_prop(widget, kFg, colour); }
void set_background(QWidget* widget, const QString& colour) { set_prop(widget, kBg, colour); }
void set_disabled_background(QWidget* widget, const QString& colour) {
    set_prop(widget, kDisabledBg, colour);
}
void set_relief(QWidget* widget, Relief relief) {
    set_prop(widget, kRelief, static_cast<int>(relief));
}
QString foreground(const QWidget* widget) { return widget ? prop(widget, kFg) : QString(); }
QString background(const QWidget* widget) { return widget ? prop(widget, kBg) : QString(); }
QString disabled_background(const QWidget* widget) {
    return widget ? prop(widget, kDisabledBg) : QString();
}

int char_width(const QWidget* widget, int chars) {
    return chars * QFontMetrics(widget->font()).averageCharWidth();
}

void set_width_chars(QWidget* widget, int chars) {
    widget->ensurePolished();
    const QFontMetrics fm(widget->font());
    const int text = char_width(widget, chars);
    const int line = fm.height();
    int width = text;
    // A caption or button is never narrower than its own text: the
    // substitute fonts run a few pixels wider than the ones the widths were
    // chosen for, and a clipped "COM порт:" helps nobody.
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        width = std::max(text, fm.horizontalAdvance(button->text())) + 2 * (kButtonBorder + kButtonPadX);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        const int border = relief_of(widget) == Relief::Groove ? kGrooveBorder : 0;
        width = std::max(text, fm.horizontalAdvance(label->text())) + 2 * (border + kLabelPadX);
    } else if (qobject_cast<QLineEdit*>(widget)) {
        // QLineEdit keeps 2 px of its own on each side of the text.
        width = text + 2 * (kEntryBorder + kEntryPadX + 2);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // Like a caption, a list shows its entries whole.
        int widest = fm.horizontalAdvance(combo->currentText());
        for (int i = 0; i < combo->count(); ++i) widest = std::max(widest, fm.horizontalAdvance(combo->itemText(i)));
        // An editable list draws its text in a line edit, which keeps a few
        // pixels of its own on each side.
        const int line_edit_margins = combo->isEditable() ? 2 * (kEntryPadX + 2) : 0;
        const int shown = std::max(text, widest + line_edit_margins);
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = combo->isEditable();
        opt.frame = true;
        width = combo->style()
                    ->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(shown + 4, line), combo)
                    .width();
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
        QStyleOptionSpinBox opt;
        opt.initFrom(spin);
        opt.buttonSymbols = spin->buttonSymbols();
        opt.frame = true;
        opt.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField |
                          QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        width = spin->style()
                    ->sizeFromContents(QStyle::CT_SpinBox, &opt, QSize(text + 4, line), spin)
                    .width();
    }
    widget->setFixedWidth(width);
}

void paint_window_background(QWidget* window) {
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, QColor(kWindowBg));
    window->setPalette(pal);
    window->setAutoFillBackground(true);
}

Pack::Pack(QWidget* frame, Side side)
    : layout_(side == Side::Left ? static_cast<QBoxLayout*>(new QHBoxLayout(frame))
                                 : static_cast<QBoxLayout*>(new QVBoxLayout(frame))),
      side_(side) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

Pack& Pack::margins(int left, int top, int right, int bottom) {
    layout_->setContentsMargins(left, top, right, bottom);
    return *this;
}

Pack& Pack::add(QWidget* widget, int pad, int cross, Qt::Alignment align, int stretch) {
    layout_->addSpacing(pending_ + pad);
    pending_ = pad;
    if (cross == 0) {
        layout_->addWidget(widget, stretch, align);
        return *this;
    }
    QBoxLayout* inner = side_ == Side::Left ? static_cast<QBoxLayout*>(new QVBoxLayout)
                                            : static_cast<QBoxLayout*>(new QHBoxLayout);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    inner->addSpacing(cross);
    inner->addWidget(widget, align ? 0 : 1, align);
    inner->addSpacing(cross);
    layout_->addLayout(inner, stretch);
    return *this;
}

Pack& Pack::space(int px) {
    layout_->addSpacing(px);
    return *this;
}

void Pack::end() {
    layout_->addSpacing(pending_);
    pending_ = 0;
    if (side_ == Side::Left) layout_->addStretch(1);
}

}  // namespace ttr::look
