#pragma once

// The owner-drawn option button, drawn like the tick box from a strip of eight 13 x 13 cells (four
// looks each for clear and selected). The program carries it; its windows use the platform's own
// option buttons.
// Its event code (pointer, keys, mouse) is OwnerDrawnRelay's, shared with the other two.

#include "ui/OwnerDrawnRelay.h"
#include "ui/PictureClip.h"
#include "ui/PointerTracking.h"

#include <optional>
#include <QColor>
#include <QRadioButton>

namespace nimbrel {

class PictureRadioButton : public OwnerDrawnRelay<QRadioButton, PictureRadioButton> {
    Q_OBJECT
public:
    explicit PictureRadioButton(QWidget* parent = nullptr,
                                PointerTracking::Services pointer = PointerTracking::Desktop());
    PictureRadioButton(const QString& caption, QWidget* parent,
                       PointerTracking::Services pointer = PointerTracking::Desktop());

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

    QSize sizeHint() const override;

signals:
    void Click();
    void KeyDown(QKeyEvent* event);
    void KeyPress(QKeyEvent* event);
    void KeyUp(QKeyEvent* event);
    void MouseOut();
    void MouseDown(QMouseEvent* event);
    void MouseMove(QMouseEvent* event);
    void MouseUp(QMouseEvent* event);
    void PropertyChanged(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PictureClip Pictures(qreal ratio) const;

    std::optional<QColor> m_backColor;
    std::optional<QColor> m_foreColor;
};

} // namespace nimbrel
