#pragma once

// How an owner-drawn control follows the pointer: the hover and pressed looks, and a 10 ms timer
// (Timer1) that notices when the pointer has left. A control is not told of every way out (a
// fast move out of the window, a grab by another window), so the timer looks where the pointer is
// until it has gone. It runs only from the pointer's coming over the control to its going: a
// window of controls costs nothing while the pointer is elsewhere or the window is in the tray.

#include "platform/ITimer.h"

#include <functional>
#include <memory>
#include <QPoint>

class QMouseEvent;
class QWidget;

namespace nimbrel {

class PointerTracking {
public:
    enum class Look { Normal, Hover, Pressed };

    // Where the timer and the pointer's position come from; tests give virtual ones.
    struct Services {
        std::function<std::unique_ptr<ITimer>(std::function<void()> onTick)> makeTimer;
        std::function<QPoint()> cursor; // global coordinates
    };
    // A QTimer and the desktop's pointer.
    static Services Desktop();
    static constexpr int kIntervalMilliseconds = 10;

    // repaint: the look changed. mouseOut: the pointer was found outside.
    PointerTracking(QWidget& control, Services services, std::function<void()> repaint,
                    std::function<void()> mouseOut);

    Look CurrentLook() const { return m_look; }
    ITimer& Timer1() { return *m_timer; }

    // A move over the control: the timer on; false when the point lies outside the control (as it
    // may while the mouse is captured), when no MouseMove is to be raised. showLook: whether the
    // move shows the pressed or hover look.
    bool MouseMove(const QMouseEvent& event, bool showLook);
    void MouseDown(bool showLook);
    // The pointer came over the control: the timer watches for its going.
    void Enter();
    // Told the pointer has gone: looked at at once, as the next tick would.
    void Leave();
    // The normal look again (after a button's release, a check box's click).
    void ShowNormal();
    // Timer1's tick.
    void CheckPointer();

private:
    bool Outside(QPoint local) const;
    void SetLook(Look look);

    QWidget& m_control;
    Services m_services;
    std::function<void()> m_repaint;
    std::function<void()> m_mouseOut;
    std::unique_ptr<ITimer> m_timer;
    Look m_look = Look::Normal;
};

} // namespace nimbrel
