#pragma once

// The owner-drawn option button, drawn like the tick box from a strip of eight 13 x 13 cells (four
// looks each for clear and selected). The program carries it; its windows use the platform's own
// option buttons.

#include "ui/PictureClip.h"
#include "ui/PointerTracking.h"

#include <optional>
#include <QColor>
#include <QRadioButton>

namespace nimbrel {

class xpradiobutton : public QRadioButton {
    Q_OBJECT
public:
    explicit xpradiobutton(QWidget* parent = nullptr,
                           PointerTracking::Services pointer = PointerTracking::Desktop());
    xpradiobutton(const QString& caption, QWidget* parent,
                  PointerTracking::Services pointer = PointerTracking::Desktop());

    // Replaces ForeColor while the button is disabled; ForeColor itself keeps its value.
    static const QColor kDisabledCaption;

    bool Value() const { return isChecked(); }
    // Redraws; raises no Click.
    void SetValue(bool value);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption);
    QColor BackColor() const;
    void SetBackColor(const QColor& color);
    // The palette's window text unless set.
    QColor ForeColor() const;
    void SetForeColor(const QColor& color);

    int CurrentCell() const;
    QColor CaptionColor() const;
    PointerTracking& Pointer() { return m_pointer; }
    // A null clip brings back the built-in strip.
    void SetPictures(const PictureClip& clip);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void Click();
    void KeyDown(QKeyEvent* event);
    // Raised after KeyDown, and only for keys that produce text.
    void KeyPress(QKeyEvent* event);
    void KeyUp(QKeyEvent* event);
    void MouseOut();
    void MouseDown(QMouseEvent* event);
    void MouseMove(QMouseEvent* event);
    void MouseUp(QMouseEvent* event);
    void PropertyChanged(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    PictureClip Pictures(qreal ratio) const;

    PointerTracking m_pointer;
    PictureClip m_testPictures;
    std::optional<QColor> m_backColor;
    std::optional<QColor> m_foreColor;
};

} // namespace nimbrel
