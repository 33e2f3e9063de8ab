// nimbrel-screen-probe: reads the pixels of the X display it runs on, for the end-to-end tests
// that check what the owner-drawn controls show. Cells are given as a picture strip (PNG), the
// size of one cell and its index; only the fully opaque pixels of a cell are compared, as the
// others are blended with whatever lies under them.
//
//     nimbrel-screen-probe pixel X Y
//         the colour at (X, Y) of the screen, as "R G B"
//     nimbrel-screen-probe cellpixel STRIP CELLW CELLH INDEX X Y
//         the colour at (X, Y) of a cell
//     nimbrel-screen-probe find STRIP CELLW CELLH INDEX PX PY PW PH  X Y W H
//         where the part (PX, PY, PW, PH) of a cell first appears, in reading order, inside the
//         screen area (X, Y, W, H), as "X Y" of the part's top-left corner; status 1 if nowhere
//     nimbrel-screen-probe count STRIP CELLW CELLH INDEX  X Y W H
//         how many times the whole cell appears inside the screen area

#include <cstdio>
#include <cstdlib>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QStringList>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: see the head of tests/probe/ScreenProbe.cpp\n");
    return 2;
}

QImage Cell(const QStringList& a, int at) {
    const QImage strip(a[at]);
    const int w = a[at + 1].toInt();
    const int h = a[at + 2].toInt();
    const int index = a[at + 3].toInt();
    return strip.copy(index * w, 0, w, h).convertToFormat(QImage::Format_ARGB32);
}

QImage Screen(int x, int y, int w, int h) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, x, y, w, h)
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Whether `part` lies on `screen` with its top-left corner at (x, y), opaque pixels only.
bool Matches(const QImage& screen, const QImage& part, int x, int y) {
    for (int py = 0; py < part.height(); ++py) {
        for (int px = 0; px < part.width(); ++px) {
            const QRgb want = part.pixel(px, py);
            if (qAlpha(want) != 255)
                continue;
            if ((screen.pixel(x + px, y + py) & 0xffffff) != (want & 0xffffff))
                return false;
        }
    }
    return true;
}

void Print(QRgb colour) {
    std::printf("%d %d %d\n", qRed(colour), qGreen(colour), qBlue(colour));
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList a = QCoreApplication::arguments();
    if (a.size() < 2)
        return Usage();
    const QString command = a[1];
    if (command == "pixel" && a.size() == 4) {
        Print(Screen(a[2].toInt(), a[3].toInt(), 1, 1).pixel(0, 0));
        return 0;
    }
    if (command == "cellpixel" && a.size() == 8) {
        Print(Cell(a, 2).pixel(a[6].toInt(), a[7].toInt()));
        return 0;
    }
    if (command == "find" && a.size() == 14) {
        const QImage part = Cell(a, 2).copy(a[6].toInt(), a[7].toInt(), a[8].toInt(), a[9].toInt());
        const int x0 = a[10].toInt();
        const int y0 = a[11].toInt();
        const QImage screen = Screen(x0, y0, a[12].toInt(), a[13].toInt());
        for (int y = 0; y + part.height() <= screen.height(); ++y) {
            for (int x = 0; x + part.width() <= screen.width(); ++x) {
                if (Matches(screen, part, x, y)) {
                    std::printf("%d %d\n", x0 + x, y0 + y);
                    return 0;
                }
            }
        }
        return 1;
    }
    if (command == "count" && a.size() == 10) {
        const QImage cell = Cell(a, 2);
        const QImage screen = Screen(a[6].toInt(), a[7].toInt(), a[8].toInt(), a[9].toInt());
        int found = 0;
        for (int y = 0; y + cell.height() <= screen.height(); ++y)
            for (int x = 0; x + cell.width() <= screen.width(); ++x)
                found += Matches(screen, cell, x, y) ? 1 : 0;
        std::printf("%d\n", found);
        return 0;
    }
    return Usage();
}
