/*
 * Works out an owner-drawn control's look from mouse events and from a timer that polls the
 * pointer. Enter and MouseMove start the timer; CheckPointer stops it once the pointer is outside,
 * restores the normal look and reports the exit.
 */
#include "ui/PointerTracking.h"

#include "ui/QtTimer.h"

#include <QCursor>
#include <QMouseEvent>
#include <QWidget>
#include <utility>

namespace nimbrel {

PointerTracking::Services PointerTracking::Desktop() {
    return {[](std::function<void()> onTick) -> std::unique_ptr<ITimer> {
                auto timer = std::make_unique<QtTimer>();
                timer->onTick = std::move(onTick);
                return timer;
            },
            [] { return QCursor::pos(); }};
}

PointerTracking::PointerTracking(QWidget& control, Services services, std::function<void()> repaint,
                                 std::function<void()> mouseOut)
    : m_control(control), m_services(std::move(services)), m_repaint(std::move(repaint)),
      m_mouseOut(std::move(mouseOut)) {
    // The tick captures this object, so it must not move while the timer lives.
    m_timer = m_services.makeTimer([this] { CheckPointer(); });
    m_timer->SetInterval(kIntervalMilliseconds);
    // Without tracking, Qt sends moves only while a button is held, and hover would not show.
    m_control.setMouseTracking(true);
}

// Right and bottom edges are exclusive: in a 75 x 23 control (74, 22) is inside and (75, 22)
// outside.
bool PointerTracking::Outside(QPoint local) const {
    // A control that is not on the screen (a hidden window, another tab) is under no pointer.
    if (!m_control.isVisible())
        return true;
    return local.x() < 0 || local.y() < 0 || local.x() >= m_control.width() ||
           local.y() >= m_control.height();
}

void PointerTracking::SetLook(Look look) {
    if (look == m_look)
        return;
    m_look = look;
    m_repaint();
}

bool PointerTracking::MouseMove(const QMouseEvent& event, bool showLook) {
    // Started before the test, so that a drag that has left the control is noticed by the next
    // tick.
    m_timer->SetEnabled(true);
    if (Outside(event.position().toPoint()))
        return false;
    if (showLook)
        SetLook((event.buttons() & Qt::LeftButton) ? Look::Pressed : Look::Hover);
    return true;
}

void PointerTracking::MouseDown(bool showLook) {
    if (showLook)
        SetLook(Look::Pressed);
}

void PointerTracking::Enter() {
    m_timer->SetEnabled(true);
}

void PointerTracking::Leave() {
    // A timer that is off has already seen the pointer go.
    if (m_timer->IsEnabled())
        CheckPointer();
}

void PointerTracking::ShowNormal() {
    SetLook(Look::Normal);
}

void PointerTracking::CheckPointer() {
    if (!Outside(m_control.mapFromGlobal(m_services.cursor())))
        return;
    SetLook(Look::Normal);
    // Off before the callback, so a Leave that follows finds the timer stopped and the exit is not
    // reported twice.
    m_timer->SetEnabled(false);
    m_mouseOut();
}

} // namespace nimbrel
