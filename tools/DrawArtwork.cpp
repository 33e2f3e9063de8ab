// nimbrel-artwork: draws the program's icon, the loading window's banner and the picture strips of
// the owner-drawn buttons and tick boxes into a folder (data/ of the source tree), as PNG files the
// program takes in as resources. Flat shapes and colours only, so the pictures stay easy to redraw.
// The strips are drawn at 1x and 2x (name@2x.png) so the controls stay sharp on dense screens.
//
//     QT_QPA_PLATFORM=offscreen build/nimbrel-artwork data

#include <cstdio>
#include <iterator>
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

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

// The looks of a push button, in the order of its cells: normal, pressed, disabled, hover, and the
// latched look of a button whose State is 1.
struct Look {
    QColor border;
    QColor fill;
};
const Look kButtonLooks[] = {
    {QColor(0x8c, 0x9b, 0xa5), QColor(0xf4, 0xf6, 0xf7)}, // normal
    {QColor(0x1f, 0x6f, 0x78), QColor(0xcf, 0xe3, 0xe5)}, // pressed
    {QColor(0xc8, 0xcd, 0xd0), QColor(0xf4, 0xf4, 0xf4)}, // disabled
    {QColor(0x1f, 0x6f, 0x78), QColor(0xe6, 0xf2, 0xf3)}, // hover
    {QColor(0x5b, 0x7b, 0x80), QColor(0xdf, 0xe8, 0xea)}, // State 1
};
// The four looks of a tick box's glyph in each group: normal, hover, pressed, disabled.
const Look kGlyphLooks[] = {
    {QColor(0x8c, 0x9b, 0xa5), QColor(0xff, 0xff, 0xff)},
    {QColor(0x1f, 0x6f, 0x78), QColor(0xe6, 0xf2, 0xf3)},
    {QColor(0x1f, 0x6f, 0x78), QColor(0xcf, 0xe3, 0xe5)},
    {QColor(0xc8, 0xcd, 0xd0), QColor(0xf4, 0xf4, 0xf4)},
};
const QColor kMark(0x1f, 0x6f, 0x78);         // the tick and the dot
const QColor kGreyMark(0x8c, 0x9b, 0xa5);     // the square of a grey box
const QColor kDisabledMark(0xa1, 0xa1, 0x92); // the caption colour of a disabled control

// A button cell of 18 by 21: a one-pixel border with corners rounded inside the 3-pixel corner
// pieces, so edges and centre stay uniform where they are stretched.
constexpr int kButtonWidth = 18;
constexpr int kButtonHeight = 21;
constexpr int kGlyph = 13;

QImage Strip(int cells, int cellWidth, int cellHeight, int scale) {
    QImage strip(cells * cellWidth * scale, cellHeight * scale, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    return strip;
}

QImage ButtonStrip(int scale) {
    const int cells = static_cast<int>(std::size(kButtonLooks));
    QImage strip = Strip(cells, kButtonWidth, kButtonHeight, scale);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    for (int i = 0; i < cells; ++i) {
        const Look& look = kButtonLooks[i];
        p.setPen(QPen(look.border, 1));
        p.setBrush(look.fill);
        p.drawRoundedRect(QRectF(i * kButtonWidth + 0.5, 0.5, kButtonWidth - 1, kButtonHeight - 1),
                          2.5, 2.5);
    }
    return strip;
}

// value 0 clear, 1 ticked, 2 grey (the grey square; for radio buttons, 1 is the dot).
void DrawGlyph(QPainter& p, double x, const Look& look, int value, bool disabled, bool round) {
    p.setPen(QPen(look.border, 1));
    p.setBrush(look.fill);
    const QRectF box(x + 0.5, 0.5, kGlyph - 1, kGlyph - 1);
    if (round)
        p.drawEllipse(box);
    else
        p.drawRoundedRect(box, 2, 2);
    const QColor mark = disabled ? kDisabledMark : value == 2 ? kGreyMark : kMark;
    if (value == 1 && round) {
        p.setPen(Qt::NoPen);
        p.setBrush(mark);
        p.drawEllipse(QRectF(x + 3.5, 3.5, 6, 6));
    } else if (value == 1) {
        QPainterPath tick;
        tick.moveTo(x + 3, 6.5);
        tick.lineTo(x + 5.5, 9);
        tick.lineTo(x + 10, 3.5);
        p.setPen(QPen(mark, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else if (value == 2) {
        p.setPen(Qt::NoPen);
        p.setBrush(mark);
        p.drawRect(QRectF(x + 3, 3, 7, 7));
    }
}

// A tick box's twelve cells (values 0, 1, 2, four looks each) or a radio button's eight (0, 1).
QImage GlyphStrip(int scale, int values, bool round) {
    QImage strip = Strip(values * 4, kGlyph, kGlyph, scale);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    for (int value = 0; value < values; ++value) {
        for (int look = 0; look < 4; ++look) {
            const int cell = value * 4 + look;
            DrawGlyph(p, cell * kGlyph, kGlyphLooks[look], value, look == 3, round);
        }
    }
    return strip;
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

    for (const int scale : {1, 2}) {
        const QString suffix = scale == 1 ? QString(".png") : QString("@2x.png");
        ok &= Save(ButtonStrip(scale), folder.filePath("xpcmdbutton" + suffix));
        ok &= Save(GlyphStrip(scale, 3, false), folder.filePath("xpcheckbox" + suffix));
        ok &= Save(GlyphStrip(scale, 2, true), folder.filePath("xpradiobutton" + suffix));
    }
    return ok ? 0 : 1;
}
