// nimbrel-artwork: draws the program's icon and the loading window's banner into a folder (data/
// of the source tree), as PNG files the program takes in as resources. Flat shapes and colours
// only, so the pictures stay easy to redraw.
//
//     QT_QPA_PLATFORM=offscreen build/nimbrel-artwork data

#include <cstdio>
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kBackground(0x1f, 0x6f, 0x78); // deep teal
const QColor kBody(0xf2, 0x8b, 0x82);       // eraser rubber
const QColor kSleeve(0xf4, 0xf1, 0xea);     // eraser sleeve
const QColor kSweep(0xa8, 0xda, 0xdc);      // the stroke it leaves clean

// The icon on a 256-unit square: a rounded tile, an eraser lying across it and the clean stroke
// behind it.
void DrawIcon(QPainter& p, double size) {
    p.save();
    p.scale(size / 256.0, size / 256.0);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBackground);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 48, 48);

    p.setBrush(kSweep);
    p.drawRoundedRect(QRectF(40, 168, 120, 24), 12, 12);
    p.drawRoundedRect(QRectF(40, 200, 72, 16), 8, 8);

    p.translate(140, 118);
    p.rotate(-35);
    p.setBrush(kBody);
    p.drawRoundedRect(QRectF(-84, -36, 88, 72), 12, 12);
    p.setBrush(kSleeve);
    p.drawRoundedRect(QRectF(-8, -36, 92, 72), 12, 12);
    p.restore();
}

bool Save(const QImage& image, const QString& path) {
    if (image.save(path, "PNG"))
        return true;
    std::fprintf(stderr, "nimbrel-artwork: cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: nimbrel-artwork FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    bool ok = true;

    for (const int size : {16, 32, 48, 256}) {
        QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
        QPainter p(&icon);
        DrawIcon(p, size);
        p.end();
        ok &= Save(icon, folder.filePath(QString("nimbrel-%1.png").arg(size)));
    }

    QImage banner(581, 60, QImage::Format_ARGB32_Premultiplied);
    banner.fill(kBackground);
    QPainter p(&banner);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.translate(10, 6);
    DrawIcon(p, 48);
    p.resetTransform();
    p.setPen(kSleeve);
    QFont name("DejaVu Sans");
    name.setPixelSize(28);
    name.setBold(true);
    p.setFont(name);
    p.drawText(QRectF(70, 4, 200, 34), Qt::AlignLeft | Qt::AlignVCenter, "Nimbrel");
    QFont tagline("DejaVu Sans");
    tagline.setPixelSize(13);
    p.setFont(tagline);
    p.setPen(kSweep);
    p.drawText(QRectF(72, 36, 500, 18), Qt::AlignLeft | Qt::AlignVCenter,
               "Erases the traces that using a computer leaves behind.");
    p.end();
    ok &= Save(banner, folder.filePath("banner.png"));
    return ok ? 0 : 1;
}
