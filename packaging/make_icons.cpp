// Writes the program's icon into a hicolor icon tree at the given sizes:
//   ttr-make-icons ICO PNG OUT_DIR NAME SIZE...
// makes OUT_DIR/<S>x<S>/apps/NAME.png for each size S. A size that the ICO
// holds takes that picture (drawn for its size, so sharp); any other is the
// large PNG scaled down smoothly.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <cstdio>
#include <map>

namespace {

std::map<int, QImage> square_pictures(const QString& ico) {
    std::map<int, QImage> out;
    QImageReader reader(ico);
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (!reader.jumpToImage(i)) break;
        const QImage image = reader.read();
        if (!image.isNull() && image.width() == image.height()) out[image.width()] = image;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // image format plugins (ICO) need it
    if (argc < 6) {
        std::fprintf(stderr, "usage: ttr-make-icons ICO PNG OUT_DIR NAME SIZE...\n");
        return 2;
    }
    // An empty ICO means Qt's ICO reader is missing: better to stop than to
    // ship blurred small sizes.
    const auto ico = square_pictures(QString::fromLocal8Bit(argv[1]));
    if (ico.empty()) {
        std::fprintf(stderr, "ttr-make-icons: no pictures read from %s\n", argv[1]);
        return 1;
    }
    const QImage large(QString::fromLocal8Bit(argv[2]));
    if (large.isNull()) {
        std::fprintf(stderr, "ttr-make-icons: cannot read %s\n", argv[2]);
        return 1;
    }
    const QString out_dir = QString::fromLocal8Bit(argv[3]);
    const QString name = QString::fromLocal8Bit(argv[4]);
    for (int i = 5; i < argc; ++i) {
        const int size = QString::fromLatin1(argv[i]).toInt();
        if (size < 1 || size > large.width()) {
            std::fprintf(stderr, "ttr-make-icons: no picture for size %s\n", argv[i]);
            return 1;
        }
        const auto found = ico.find(size);
        std::printf("%dx%d: %s\n", size, size, found != ico.end() ? "from the ICO" : "scaled from the PNG");
        const QImage picture = found != ico.end()
                                   ? found->second
                                   : large.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(out_dir).arg(size);
        if (!QDir().mkpath(dir) || !picture.convertToFormat(QImage::Format_ARGB32).save(dir + "/" + name + ".png")) {
            std::fprintf(stderr, "ttr-make-icons: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
