// Draws the program's images: 3.png (title), 4.png and 4.ico (window icon),
// a plain picture of a DIN-rail solid-state relay module.
//
// Run once from the resources folder when the picture changes:
//   g++ -std=c++20 -fPIC draw_relay_images.cpp -o /tmp/draw \
//       $(pkg-config --cflags --libs Qt6Gui) && QT_QPA_PLATFORM=offscreen /tmp/draw ..
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <vector>

namespace {

// The module in a 100 x 100 box, scaled to `size` pixels.
QImage draw_module(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so the background must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates and pen widths are in hundredths of the picture's side: at 16
    // pixels a pen of 1.5 comes out 0.24 pixels wide.
    p.scale(size / 100.0, size / 100.0);

    // Aluminium heat sink behind the housing.
    QLinearGradient metal(0, 0, 100, 0);
    metal.setColorAt(0, QColor("#9aa4ab"));
    metal.setColorAt(0.5, QColor("#dfe6ea"));
    metal.setColorAt(1, QColor("#8d979e"));
    p.setPen(QPen(QColor("#5d6870"), 1.2));
    p.setBrush(metal);
    p.drawRoundedRect(QRectF(8, 60, 84, 34), 3, 3);
    p.setPen(QPen(QColor("#6f7a82"), 1.6));
    // Nine fins, 9 units apart, from x = 14 to x = 86, within the sink's 8 to 92.
    for (int i = 0; i < 9; ++i) {
        const double x = 14 + i * 9;
        p.drawLine(QPointF(x, 66), QPointF(x, 91));
    }

    // Housing.
    QLinearGradient body(0, 6, 0, 72);
    body.setColorAt(0, QColor("#3d4f60"));
    body.setColorAt(1, QColor("#2c3e50"));
    p.setPen(QPen(QColor("#1b2631"), 1.5));
    p.setBrush(body);
    // Painted after the heat sink, so it hides the sink's top, from y = 60 to 70. Later shapes
    // cover earlier ones throughout.
    p.drawRoundedRect(QRectF(14, 6, 72, 64), 6, 6);

    // Four screw terminals: load at the top, control at the bottom.
    auto terminal = [&p](double cx, double cy) {
        p.setPen(QPen(QColor("#7f6a00"), 1));
        p.setBrush(QColor("#f1c40f"));
        p.drawEllipse(QPointF(cx, cy), 6.5, 6.5);
        p.setPen(QPen(QColor("#7f6a00"), 1.8));
        p.drawLine(QPointF(cx - 3.8, cy), QPointF(cx + 3.8, cy));
    };
    terminal(28, 16);
    terminal(72, 16);
    terminal(28, 58);
    terminal(72, 58);

    // Name plate with the switching symbol and the status LED.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#ecf0f1"));
    p.drawRoundedRect(QRectF(22, 27, 56, 20), 3, 3);
    p.setPen(QPen(QColor("#2c3e50"), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // drawPath() fills with the current brush, so the plate's brush must be dropped to leave only
    // the stroke.
    p.setBrush(Qt::NoBrush);
    QPainterPath sw;
    sw.moveTo(27, 41);
    sw.lineTo(37, 41);
    sw.lineTo(47, 33);
    // Starts a separate subpath, so no line joins the raised arm's end at (47, 33) to the
    // right-hand contact.
    sw.moveTo(49, 41);
    sw.lineTo(59, 41);
    p.drawPath(sw);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#27ae60"));
    p.drawEllipse(QPointF(69, 37), 4.5, 4.5);
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawEllipse(QPointF(67.8, 35.8), 1.5, 1.5);
    // Painting ends before the image is handed back, so no painter is still active on it.
    p.end();
    return image;
}

// One ICO entry as a 32-bit BMP with its AND mask (what every ICO reader
// takes, Qt's included).
QByteArray bmp_entry(const QImage& source) {
    // Undoes the premultiplied alpha of draw_module() and gives 32-bit pixels that can be read as
    // QRgb below.
    const QImage img = source.convertToFormat(QImage::Format_ARGB32);
    const int w = img.width(), h = img.height();
    QByteArray out;
    auto put32 = [&out](quint32 v) { v = qToLittleEndian(v); out.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&out](quint16 v) { v = qToLittleEndian(v); out.append(reinterpret_cast<const char*>(&v), 2); };
    put32(40);
    put32(static_cast<quint32>(w));
    // The height field counts the colour rows and the mask rows together, so a 32-pixel picture
    // states 64.
    put32(static_cast<quint32>(h * 2));
    put16(1);
    put16(32);
    // Zero compression means plain pixels; the other five header fields may stay zero.
    put32(0);
    put32(0);
    put32(0);
    put32(0);
    put32(0);
    put32(0);
    // BMP rows run from the bottom up, each pixel as blue, green, red, alpha. At 4 bytes a pixel
    // the rows need no padding.
    for (int y = h - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            out.append(static_cast<char>(qBlue(line[x])));
            out.append(static_cast<char>(qGreen(line[x])));
            out.append(static_cast<char>(qRed(line[x])));
            out.append(static_cast<char>(qAlpha(line[x])));
        }
    }
    // One bit per pixel, rounded up to whole 4-byte groups: 24 pixels take 4 bytes a row, 48 take
    // 8.
    const int mask_stride = ((w + 31) / 32) * 4;
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(mask_stride, '\0');
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. A set bit means
            // transparent, so partly transparent pixels stay clear and rely on their alpha.
            if (qAlpha(line[x]) == 0) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        }
        out.append(row);
    }
    return out;
}

bool write_ico(const QString& path, const std::vector<int>& sizes) {
    std::vector<QByteArray> entries;
    // The pictures are encoded first because the directory, written before them, needs their byte
    // sizes.
    for (int s : sizes) entries.push_back(bmp_entry(draw_module(s)));
    QByteArray out;
    auto put32 = [&out](quint32 v) { v = qToLittleEndian(v); out.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&out](quint16 v) { v = qToLittleEndian(v); out.append(reinterpret_cast<const char*>(&v), 2); };
    put16(0);
    put16(1);
    put16(static_cast<quint16>(sizes.size()));
    // The data starts after the 6-byte header and 16 bytes per directory entry: with six sizes, at
    // 102.
    quint32 offset = 6 + 16 * static_cast<quint32>(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // Width and height have one byte each, and 0 stands for 256.
        out.append(static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]));
        out.append(static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]));
        out.append('\0');
        out.append('\0');
        put16(1);
        put16(32);
        put32(static_cast<quint32>(entries[i].size()));
        put32(offset);
        offset += static_cast<quint32>(entries[i].size());
    }
    // Must keep the order of the directory, whose offsets were summed in that order.
    for (const auto& e : entries) out.append(e);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // The first failure skips the remaining files and gives exit code 1; files already written
    // stay.
    const bool ok = draw_module(64).save(dir + "/3.png") && draw_module(256).save(dir + "/4.png") &&
                    write_ico(dir + "/4.ico", {16, 24, 32, 48, 64, 128});
    return ok ? 0 : 1;
}
