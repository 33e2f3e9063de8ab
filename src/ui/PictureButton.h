#pragma once

// The owner-drawn push button: every button of the main window, the About box and the message box.
// It paints itself from a picture strip of 18 x 21 cells (normal, pressed, disabled, hover, and
// the look for State 1), stretched over the button in nine pieces so the corners keep their size.
// Towards its window it is a push button: focus, Space and Enter, the caption's access key, and a
// button to screen readers.
// Its event code (pointer, keys, mouse) is OwnerDrawnRelay's, shared with the other two.

#include "ui/OwnerDrawnRelay.h"
#include "ui/PictureClip.h"
#include "ui/PointerTracking.h"

#include <array>
#include <QColor>
#include <QPushButton>
#include <QVariantMap>

namespace nimbrel {

class PictureButton : public OwnerDrawnRelay<QPushButton, PictureButton> {
    Q_OBJECT
public:
    explicit PictureButton(QWidget* parent = nullptr,
                           PointerTracking::Services pointer = PointerTracking::Desktop());
    PictureButton(const QString& caption, QWidget* parent,
                  PointerTracking::Services pointer = PointerTracking::Desktop());

    static constexpr int kCellWidth = 18;
    static constexpr int kCellHeight = 21;
    enum Cell { kNormal = 0, kPressed = 1, kDisabled = 2, kHover = 3, kStateOne = 4 };
    static const QColor kDisabledCaption;

    // One of the nine pieces: where it goes on the button and where it comes from in the cell.
    struct Piece {
        QRect target;
        QRect source;
    };
    static std::array<Piece, 9> NinePieces(QSize button);

    int State() const { return m_state; }
    void SetState(int state);
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool enabled);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption);
    QFont Font() const { return font(); }
    void SetFont(const QFont& font);

    // Stored properties, under their names, defaults left out; a new control takes the defaults
    // (its caption is its name).
    void InitProperties();
    void ReadProperties(const QVariantMap& bag);
    void WriteProperties(QVariantMap& bag) const;

    // The cell the button shows now, and its caption's colour.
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
    // A property was written (so whoever stores the window's design can store the new value).
    void PropertyChanged(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PictureClip Pictures(qreal ratio) const;

    int m_state = 0;
};

} // namespace nimbrel
