#pragma once

// The owner-drawn check box: the option tick boxes of the main window and the message box. Its
// 13 x 13 glyph comes from a strip of twelve cells, four looks (normal, hover, pressed, disabled)
// for each value (0 clear, 1 ticked, 2 grey). A click turns a ticked or a grey box clear and a
// clear one ticked; writing Value from code redraws and raises no Click. Towards its window it is
// a check box: focus, Space, the caption's access key, and a check box to screen readers.
// Its event code (pointer, keys, mouse) is OwnerDrawnRelay's, shared with the other two.

#include "ui/OwnerDrawnRelay.h"
#include "ui/PictureClip.h"
#include "ui/PointerTracking.h"

#include <optional>
#include <QCheckBox>
#include <QColor>
#include <QVariantMap>

namespace nimbrel {

class PictureCheckBox : public OwnerDrawnRelay<QCheckBox, PictureCheckBox> {
    Q_OBJECT
public:
    explicit PictureCheckBox(QWidget* parent = nullptr,
                             PointerTracking::Services pointer = PointerTracking::Desktop());
    PictureCheckBox(const QString& caption, QWidget* parent,
                    PointerTracking::Services pointer = PointerTracking::Desktop());

    static constexpr int kGlyph = 13;
    static const QColor kDisabledCaption;

    int Value() const;
    // Redraws; raises no Click.
    void SetValue(int value);
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool enabled);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption);
    QFont Font() const { return font(); }
    void SetFont(const QFont& font);
    // The system's button face unless set.
    QColor BackColor() const;
    void SetBackColor(const QColor& color);
    // The palette's window text unless set (black in a light palette, as the Parts draw it).
    QColor ForeColor() const;
    void SetForeColor(const QColor& color);

    void InitProperties();
    void ReadProperties(const QVariantMap& bag);
    void WriteProperties(QVariantMap& bag) const;

    int CurrentCell() const;
    QColor CaptionColor() const;
    // Where the glyph and the caption go, in pixels.
    QRect GlyphRect() const;
    QRect CaptionRect() const;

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
    void nextCheckState() override;
    void paintEvent(QPaintEvent* event) override;

private:
    PictureClip Pictures(qreal ratio) const;

    std::optional<QColor> m_backColor;
    std::optional<QColor> m_foreColor;
};

} // namespace nimbrel
