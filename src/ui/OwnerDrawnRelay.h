#pragma once

// What the three owner-drawn controls (the push button, the tick box, the option button) do alike
// with the events they get, written once: the hover and pressed looks and Timer1 that follow the
// pointer (PointerTracking: the timer runs only while the pointer is over the control), the
// KeyDown, KeyPress, KeyUp, MouseDown, MouseMove, MouseUp, MouseOut and Click signals raised on
// the control, the whole rectangle taken as the control, the normal look again when the control
// is enabled or disabled, and the picture strip a test gives. Each control declares its signals
// (a template cannot); the relay raises them on it.

#include "ui/PictureClip.h"
#include "ui/PointerTracking.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QString>
#include <QWidget>
#include <utility>

namespace nimbrel {

template <class Base, class Control> class OwnerDrawnRelay : public Base {
public:
    PointerTracking& Pointer() { return m_pointer; }
    const PointerTracking& Pointer() const { return m_pointer; }
    // Another strip, for tests; a null clip goes back to the program's own.
    void SetPictures(const PictureClip& clip) {
        m_testPictures = clip;
        this->update();
    }
    QSize minimumSizeHint() const override { return this->sizeHint(); }

protected:
    // Where the controls differ.
    struct Behaviour {
        bool enterClicks = false;      // Enter and Return click it, as Space does
        bool lookWhenDisabled = false; // a press or a move shows its look even when disabled
        bool normalOnRelease = false;  // a release shows the normal look again
        bool normalOnClick = false;    // a click shows the normal look again
    };

    OwnerDrawnRelay(QWidget* parent, PointerTracking::Services pointer, Behaviour behaviour)
        : Base(parent), m_behaviour(behaviour),
          m_pointer(
              *this, std::move(pointer), [this] { this->update(); },
              [this] { emit Self().MouseOut(); }) {
        QObject::connect(this, &Base::clicked, this, [this] {
            if (m_behaviour.normalOnClick)
                m_pointer.ShowNormal();
            emit Self().Click();
        });
    }

    // The strip a test gave, else the program's own from resource.
    PictureClip Strip(const QString& resource, QSize cell, qreal ratio) const {
        if (!m_testPictures.IsNull())
            return m_testPictures;
        return PictureClip::Load(resource, cell, ratio);
    }

    bool hitButton(const QPoint& pos) const override {
        // The whole rectangle is the control: glyph, caption and the blank beside them.
        return this->rect().contains(pos);
    }

    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::EnabledChange)
            m_pointer.ShowNormal();
        Base::changeEvent(event);
        this->update();
    }

    void keyPressEvent(QKeyEvent* event) override {
        emit Self().KeyDown(event);
        if (!event->text().isEmpty())
            emit Self().KeyPress(event);
        if (m_behaviour.enterClicks &&
            (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            event->modifiers() == Qt::NoModifier) {
            this->click();
            return;
        }
        Base::keyPressEvent(event);
    }

    void keyReleaseEvent(QKeyEvent* event) override {
        emit Self().KeyUp(event);
        Base::keyReleaseEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override {
        m_pointer.MouseDown(ShowsLook());
        emit Self().MouseDown(event);
        Base::mousePressEvent(event);
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (m_pointer.MouseMove(*event, ShowsLook()))
            emit Self().MouseMove(event);
        Base::mouseMoveEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        emit Self().MouseUp(event);
        // Otherwise the click that follows redraws the control.
        if (m_behaviour.normalOnRelease)
            m_pointer.ShowNormal();
        Base::mouseReleaseEvent(event);
    }

    void enterEvent(QEnterEvent* event) override {
        m_pointer.Enter();
        Base::enterEvent(event);
    }

    void leaveEvent(QEvent* event) override {
        m_pointer.Leave();
        Base::leaveEvent(event);
    }

private:
    Control& Self() { return static_cast<Control&>(*this); }
    bool ShowsLook() const { return m_behaviour.lookWhenDisabled || this->isEnabled(); }

    Behaviour m_behaviour;
    PointerTracking m_pointer;
    PictureClip m_testPictures;
};

} // namespace nimbrel
