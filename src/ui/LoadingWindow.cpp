#include "ui/LoadingWindow.h"

#include "ui/Artwork.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace nimbrel {
namespace {

constexpr int kBannerWidth = 581;
constexpr int kBannerHeight = 60;
constexpr int kStripHeight = 28;
constexpr int kBarMargin = 10;
constexpr int kBarHeight = 14;

const QColor kStrip(0xf4, 0xf1, 0xea);
const QColor kBarEmpty(0xdd, 0xd8, 0xcc);
const QColor kBarEdge(0xb9, 0xb2, 0xa3);
const QColor kBlock(0x1f, 0x6f, 0x78);

} // namespace

LoadingWindow::LoadingWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), m_banner(new QLabel(this)) {
    setObjectName("frmloading");
    setWindowTitle("Loading Nimbrel");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kBannerWidth, kBannerHeight + kStripHeight);
    m_banner->setObjectName("picBanner");
    m_banner->setGeometry(0, 0, kBannerWidth, kBannerHeight);
    m_banner->setPixmap(BannerPicture());
    m_timer.setInterval(kTickMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &LoadingWindow::Tick);
}

LoadingWindow::~LoadingWindow() {
    m_timer.stop();
}

QRect LoadingWindow::BarRect() const {
    return QRect(kBarMargin, kBannerHeight + (kStripHeight - kBarHeight) / 2,
                 kBannerWidth - 2 * kBarMargin, kBarHeight);
}

void LoadingWindow::Start() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
    raise();
    if (!Finished())
        m_timer.start();
}

void LoadingWindow::Tick() {
    if (Finished()) {
        m_timer.stop();
        return;
    }
    m_position += 2 * kBlockWidth;
    if (Finished())
        m_timer.stop();
    update();
}

void LoadingWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(0, kBannerHeight, width(), kStripHeight), kStrip);
    p.setRenderHint(QPainter::Antialiasing);

    // The empty bar: a rounded cap at each end and the middle stretched between them.
    const QRect bar = BarRect();
    const double cap = bar.height() / 2.0;
    QPainterPath outline;
    outline.addRoundedRect(QRectF(bar).adjusted(0.5, 0.5, -0.5, -0.5), cap, cap);
    p.setPen(QPen(kBarEdge, 1));
    p.setBrush(kBarEmpty);
    p.drawPath(outline);

    // The blocks filled so far, kept inside the bar's outline.
    p.setClipPath(outline);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlock);
    for (int x = kFirstBlock; x < m_position && x < bar.width(); x += kBlockWidth)
        p.drawRect(QRect(bar.left() + x, bar.top() + 3, kBlockWidth - 2, bar.height() - 6));
}

void LoadingWindow::closeEvent(QCloseEvent* event) {
    m_timer.stop();
    event->accept();
}

} // namespace nimbrel
