// The owner-drawn button, tick box and option button: what they paint from their strips, how they
// follow the pointer, and how they behave as a button and a check box towards keyboard users and
// screen readers.

#include "fakes/FakeTimer.h"
#include "ui/PictureButton.h"
#include "ui/PictureCheckBox.h"
#include "ui/PictureRadioButton.h"
#include "UiApplication.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <string>
#include <vector>

namespace nimbrel::test {
namespace {

// A virtual pointer and a virtual Timer1 for each control made with Services().
struct VirtualPointer {
    QPoint global{-1000, -1000};
    std::vector<FakeTimer*> timers;

    PointerTracking::Services Services() {
        return {[this](std::function<void()> onTick) -> std::unique_ptr<ITimer> {
                    auto timer = std::make_unique<FakeTimer>();
                    timer->onTick = std::move(onTick);
                    timers.push_back(timer.get());
                    return timer;
                },
                [this] { return global; }};
    }
};

// A colour that names a cell and a piece, so a pixel tells where it was drawn from.
QColor Marker(int cell, int piece) {
    return QColor(20 + cell * 18, 20 + piece * 25, 230 - cell * 15);
}

// A button strip whose nine pieces have a colour of their own in each of the five cells.
PictureClip MarkedButtonStrip() {
    QImage strip(5 * PictureButton::kCellWidth, PictureButton::kCellHeight, QImage::Format_RGB32);
    QPainter p(&strip);
    const auto pieces =
        PictureButton::NinePieces(QSize(PictureButton::kCellWidth, PictureButton::kCellHeight));
    for (int cell = 0; cell < 5; ++cell) {
        for (int piece = 0; piece < 9; ++piece)
            p.fillRect(pieces[static_cast<std::size_t>(piece)].source.translated(
                           cell * PictureButton::kCellWidth, 0),
                       Marker(cell, piece));
    }
    p.end();
    return PictureClip(QPixmap::fromImage(strip),
                       QSize(PictureButton::kCellWidth, PictureButton::kCellHeight));
}

// A glyph strip whose cells are each one plain colour.
PictureClip PlainGlyphStrip(int cells) {
    QImage strip(cells * 13, 13, QImage::Format_RGB32);
    QPainter p(&strip);
    for (int cell = 0; cell < cells; ++cell)
        p.fillRect(cell * 13, 0, 13, 13, Marker(cell, 0));
    p.end();
    return PictureClip(QPixmap::fromImage(strip), QSize(13, 13));
}

void Move(QWidget& control, QPoint at, Qt::MouseButtons buttons = Qt::NoButton) {
    QMouseEvent move(QEvent::MouseMove, at, control.mapToGlobal(at), Qt::NoButton, buttons,
                     Qt::NoModifier);
    QApplication::sendEvent(&control, &move);
}

void Press(QWidget& control, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, control.mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&control, &press);
}

// A window holding one control, shown, so the control has a place on the (virtual) screen.
struct Host {
    Host() {
        UiApplication();
        window.resize(300, 200);
    }
    template <class T> T* Add(VirtualPointer& pointer, const QString& caption, QRect where) {
        auto* control = new T(caption, &window, pointer.Services());
        control->setGeometry(where);
        return control;
    }
    void Show() {
        window.show();
        QCoreApplication::processEvents();
    }
    QWidget window;
};

TEST(PictureButton, IsDrawnInNinePiecesWithTheCornersKeptAndTheCentreStretched) {
    Host host;
    VirtualPointer pointer;
    auto* button = host.Add<PictureButton>(pointer, "", QRect(10, 10, 100, 30));
    button->SetPictures(MarkedButtonStrip());
    host.Show();
    const QImage shot = button->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(100, 30));

    // Each piece's target area holds that piece's colour only, and together they tile the button.
    const auto pieces = PictureButton::NinePieces(QSize(100, 30));
    const std::vector<QRect> expected{{0, 0, 3, 3},  {97, 0, 3, 3},  {97, 27, 3, 3},
                                      {0, 27, 3, 3}, {3, 0, 94, 3},  {97, 3, 3, 24},
                                      {0, 3, 3, 24}, {3, 27, 94, 3}, {3, 3, 94, 24}};
    int covered = 0;
    for (int piece = 0; piece < 9; ++piece) {
        const QRect target = pieces[static_cast<std::size_t>(piece)].target;
        EXPECT_EQ(target, expected[static_cast<std::size_t>(piece)]) << piece;
        for (int y = target.top(); y <= target.bottom(); ++y) {
            for (int x = target.left(); x <= target.right(); ++x) {
                ASSERT_EQ(shot.pixelColor(x, y), Marker(PictureButton::kNormal, piece))
                    << "piece " << piece << " at " << x << "," << y;
                ++covered;
            }
        }
    }
    EXPECT_EQ(covered, 100 * 30);
}

TEST(PictureButton, ShowsTheCellOfEachLook) {
    const struct {
        const char* look;
        int cell;
    } cases[] = {{"normal", PictureButton::kNormal},
                 {"hover", PictureButton::kHover},
                 {"pressed", PictureButton::kPressed},
                 {"disabled", PictureButton::kDisabled},
                 {"State 1", PictureButton::kStateOne},
                 {"hover, State 1", PictureButton::kHover},
                 {"disabled, State 1", PictureButton::kDisabled}};
    for (const auto& c : cases) {
        Host host;
        VirtualPointer pointer;
        auto* button = host.Add<PictureButton>(pointer, "", QRect(0, 0, 60, 24));
        button->SetPictures(MarkedButtonStrip());
        host.Show();
        const std::string look = c.look;
        if (look.find("State 1") != std::string::npos)
            button->SetState(1);
        if (look.find("disabled") != std::string::npos)
            button->SetEnabled(false);
        if (look.find("hover") != std::string::npos)
            Move(*button, QPoint(30, 12));
        if (look == "pressed")
            Press(*button, QPoint(30, 12));
        EXPECT_EQ(button->CurrentCell(), c.cell) << c.look;
        EXPECT_EQ(button->grab().toImage().pixelColor(30, 12), Marker(c.cell, 8)) << c.look;
    }
}

TEST(PictureButton, TheLooksFollowThePointerAndItsReleaseAndMouseOutComesWithinOneTick) {
    Host host;
    VirtualPointer pointer;
    auto* button = host.Add<PictureButton>(pointer, "Go", QRect(20, 20, 80, 24));
    host.Show();
    ASSERT_EQ(pointer.timers.size(), 1u);
    FakeTimer& timer = *pointer.timers[0];
    EXPECT_FALSE(timer.IsEnabled()); // off until the pointer first comes over
    EXPECT_EQ(timer.Interval(), 10);
    int mouseOuts = 0;
    int moves = 0;
    QObject::connect(button, &PictureButton::MouseOut, [&] { ++mouseOuts; });
    QObject::connect(button, &PictureButton::MouseMove, [&] { ++moves; });

    pointer.global = button->mapToGlobal(QPoint(5, 5));
    Move(*button, QPoint(5, 5));
    EXPECT_TRUE(timer.IsEnabled());
    EXPECT_EQ(button->CurrentCell(), PictureButton::kHover);
    // A move reported outside the button (while captured) raises nothing.
    Move(*button, QPoint(-4, 5));
    EXPECT_EQ(moves, 1);

    timer.Pass(50); // the pointer rests on the button
    EXPECT_EQ(mouseOuts, 0);
    EXPECT_EQ(button->CurrentCell(), PictureButton::kHover);

    // Away without crossing anything else: one tick brings the normal look and MouseOut.
    for (const QPoint out : {QPoint(-1, 5), QPoint(5, -1), QPoint(80, 5), QPoint(5, 24)}) {
        pointer.global = button->mapToGlobal(QPoint(5, 5));
        Move(*button, QPoint(5, 5));
        pointer.global = button->mapToGlobal(out);
        const int before = mouseOuts;
        timer.Pass(10);
        EXPECT_EQ(mouseOuts, before + 1) << out.x() << "," << out.y();
        EXPECT_EQ(button->CurrentCell(), PictureButton::kNormal);
        EXPECT_FALSE(timer.IsEnabled());
    }

    // Pressed while held, the normal look at once on release, and a Click.
    int clicks = 0;
    QObject::connect(button, &PictureButton::Click, [&] { ++clicks; });
    pointer.global = button->mapToGlobal(QPoint(5, 5));
    Press(*button, QPoint(5, 5));
    Move(*button, QPoint(6, 5), Qt::LeftButton);
    EXPECT_EQ(button->CurrentCell(), PictureButton::kPressed);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(6, 5),
                        button->mapToGlobal(QPointF(6, 5)), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(button, &release);
    EXPECT_EQ(button->CurrentCell(), PictureButton::kNormal);
    EXPECT_EQ(clicks, 1);
}

TEST(PictureCheckBox, ShowsTheCellOfEachValueAndLook) {
    for (int value = 0; value < 3; ++value) {
        for (int look = 0; look < 4; ++look) {
            Host host;
            VirtualPointer pointer;
            auto* box = host.Add<PictureCheckBox>(pointer, "Box", QRect(0, 0, 120, 22));
            box->SetPictures(PlainGlyphStrip(12));
            host.Show();
            box->SetValue(value);
            if (look == 1)
                Move(*box, QPoint(60, 11));
            if (look == 2)
                Press(*box, QPoint(60, 11));
            if (look == 3)
                box->SetEnabled(false);
            const int cell = value * 4 + look;
            EXPECT_EQ(box->CurrentCell(), cell) << value << " " << look;
            // The 13 x 13 glyph at the left edge, centred vertically.
            EXPECT_EQ(box->GlyphRect(), QRect(0, 4, 13, 13));
            const QImage shot = box->grab().toImage();
            EXPECT_EQ(shot.pixelColor(0, 4), Marker(cell, 0)) << value << " " << look;
            EXPECT_EQ(shot.pixelColor(12, 16), Marker(cell, 0)) << value << " " << look;
            EXPECT_NE(shot.pixelColor(14, 10), Marker(cell, 0)) << value << " " << look;
        }
    }
}

TEST(PictureCheckBox, AClickMovesClearToTickedAndTickedOrGreyToClearButCodeRaisesNoClick) {
    const struct {
        int before;
        int after;
    } cases[] = {{0, 1}, {1, 0}, {2, 0}};
    for (const auto& c : cases) {
        Host host;
        VirtualPointer pointer;
        auto* box = host.Add<PictureCheckBox>(pointer, "Box", QRect(0, 0, 120, 22));
        host.Show();
        int clicks = 0;
        QObject::connect(box, &PictureCheckBox::Click, [&] { ++clicks; });
        box->SetValue(c.before);
        EXPECT_EQ(box->Value(), c.before);
        EXPECT_EQ(clicks, 0) << "writing Value raised Click";
        // A real click: press and release on the caption.
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(60, 11));
        EXPECT_EQ(box->Value(), c.after) << c.before;
        EXPECT_EQ(clicks, 1) << c.before;
    }
}

void Enter(QWidget& control, QPoint at) {
    QEnterEvent enter(at, control.mapTo(control.window(), at), control.mapToGlobal(at));
    QApplication::sendEvent(&control, &enter);
}

void Leave(QWidget& control) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&control, &leave);
}

// What one control does as the pointer comes, rests and goes: its timer runs only in between.
template <class Control> void TimerRunsOnlyWhileThePointerIsOver() {
    Host host;
    VirtualPointer pointer;
    auto* control = host.Add<Control>(pointer, "Control", QRect(10, 10, 120, 22));
    host.Show();
    FakeTimer& timer = *pointer.timers.at(0);
    int mouseOuts = 0;
    QObject::connect(control, &Control::MouseOut, [&] { ++mouseOuts; });
    // Created and shown with the pointer elsewhere: no tick at all.
    EXPECT_FALSE(timer.IsEnabled());
    timer.Pass(1000);
    EXPECT_EQ(timer.ticks, 0);
    EXPECT_EQ(mouseOuts, 0);

    // Told of the pointer's coming and going.
    pointer.global = control->mapToGlobal(QPoint(3, 3));
    Enter(*control, QPoint(3, 3));
    EXPECT_TRUE(timer.IsEnabled());
    Move(*control, QPoint(3, 3));
    EXPECT_EQ(control->Pointer().CurrentLook(), PointerTracking::Look::Hover);
    timer.Pass(30); // resting on the control
    EXPECT_TRUE(timer.IsEnabled());
    EXPECT_EQ(mouseOuts, 0);
    pointer.global = control->mapToGlobal(QPoint(121, 3));
    Leave(*control);
    EXPECT_FALSE(timer.IsEnabled());
    EXPECT_EQ(mouseOuts, 1);
    EXPECT_EQ(control->Pointer().CurrentLook(), PointerTracking::Look::Normal);
    Leave(*control); // a second word of it raises nothing more
    EXPECT_EQ(mouseOuts, 1);

    // A leave reported while the pointer is still over it (a capture) leaves the timer watching,
    // and the way out nobody reported is found by the first tick after it.
    pointer.global = control->mapToGlobal(QPoint(3, 3));
    Move(*control, QPoint(3, 3));
    EXPECT_TRUE(timer.IsEnabled());
    Leave(*control);
    EXPECT_TRUE(timer.IsEnabled());
    EXPECT_EQ(mouseOuts, 1);
    pointer.global = control->mapToGlobal(QPoint(3, 30));
    timer.Pass(10);
    EXPECT_EQ(mouseOuts, 2);
    EXPECT_FALSE(timer.IsEnabled());
    const int ticks = timer.ticks;
    timer.Pass(1000);
    EXPECT_EQ(timer.ticks, ticks) << "the timer went on after the pointer had gone";

    // A control of a window sent to the tray under the pointer is under no pointer: the timer
    // stops at its next tick.
    Enter(*control, QPoint(3, 3));
    pointer.global = control->mapToGlobal(QPoint(3, 3));
    host.window.hide();
    timer.Pass(10);
    EXPECT_FALSE(timer.IsEnabled());
    EXPECT_EQ(mouseOuts, 3);
}

TEST(PictureControls, ThePointerTimerRunsOnlyWhileThePointerIsOverTheControl) {
    {
        SCOPED_TRACE("PictureButton");
        TimerRunsOnlyWhileThePointerIsOver<PictureButton>();
    }
    {
        SCOPED_TRACE("PictureCheckBox");
        TimerRunsOnlyWhileThePointerIsOver<PictureCheckBox>();
    }
    {
        SCOPED_TRACE("PictureRadioButton");
        TimerRunsOnlyWhileThePointerIsOver<PictureRadioButton>();
    }
}

// Text drawn with a solid pen leaves that exact colour on the pixels its stems cover.
bool HasColour(const QImage& image, QColor colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

TEST(OwnerDrawnControls, DisabledCaptionsTakeTheDisabledColour) {
    Host host;
    VirtualPointer pointer;
    QFont big = host.window.font();
    big.setPixelSize(24);
    big.setBold(true);
    host.window.setFont(big);
    auto* button = host.Add<PictureButton>(pointer, "HIH", QRect(0, 0, 120, 40));
    auto* box = host.Add<PictureCheckBox>(pointer, "HIH", QRect(0, 50, 120, 40));
    box->SetForeColor(QColor(0, 0, 160));
    host.Show();
    const QColor disabled(161, 161, 146);

    EXPECT_EQ(button->CaptionColor(), QColor(Qt::black));
    EXPECT_EQ(box->CaptionColor(), QColor(0, 0, 160));
    EXPECT_TRUE(HasColour(button->grab().toImage(), Qt::black));
    EXPECT_TRUE(HasColour(box->grab().toImage(), QColor(0, 0, 160)));
    EXPECT_FALSE(HasColour(button->grab().toImage(), disabled));

    button->SetEnabled(false);
    box->SetEnabled(false);
    EXPECT_EQ(button->CaptionColor(), disabled);
    EXPECT_EQ(box->CaptionColor(), disabled);
    EXPECT_TRUE(HasColour(button->grab().toImage(), disabled));
    EXPECT_FALSE(HasColour(button->grab().toImage(), Qt::black));
    EXPECT_TRUE(HasColour(box->grab().toImage(), disabled));
    EXPECT_FALSE(HasColour(box->grab().toImage(), QColor(0, 0, 160)));
}

TEST(OwnerDrawnControls, TheAccessKeySpaceAndEnterActivateThem) {
    Host host;
    VirtualPointer pointer;
    auto* selectAll = host.Add<PictureButton>(pointer, "&Select All", QRect(0, 0, 100, 26));
    auto* box = host.Add<PictureCheckBox>(pointer, "&Keep it", QRect(0, 40, 120, 22));
    host.Show();
    host.window.activateWindow();
    QApplication::setActiveWindow(&host.window);
    int clicks = 0;
    QObject::connect(selectAll, &PictureButton::Click, [&] { ++clicks; });

    QTest::keyClick(&host.window, Qt::Key_S, Qt::AltModifier);
    ASSERT_TRUE(PumpUntil([&] { return clicks == 1; }, 1000)) << "Alt+S";
    QTest::keyClick(&host.window, Qt::Key_K, Qt::AltModifier);
    ASSERT_TRUE(PumpUntil([&] { return box->Value() == 1; }, 1000)) << "Alt+K";

    selectAll->setFocus();
    QTest::keyClick(selectAll, Qt::Key_Space);
    EXPECT_EQ(clicks, 2) << "Space";
    QTest::keyClick(selectAll, Qt::Key_Return);
    EXPECT_EQ(clicks, 3) << "Enter";
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_EQ(box->Value(), 0);

    // Both take the focus from the keyboard.
    EXPECT_EQ(selectAll->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    EXPECT_EQ(box->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
}

// What each control raises as keys and the mouse reach it, in order, and what Enter does: the
// relay that carries their events differs only where the controls always differed.
template <class Control> std::vector<std::string> RaisedSignals(bool& enterClicked) {
    Host host;
    VirtualPointer pointer;
    auto* control = host.Add<Control>(pointer, "Go", QRect(10, 10, 100, 24));
    host.Show();
    std::vector<std::string> raised;
    const auto note = [&raised](const char* name) {
        return [&raised, name] { raised.push_back(name); };
    };
    QObject::connect(control, &Control::KeyDown, note("KeyDown"));
    QObject::connect(control, &Control::KeyPress, note("KeyPress"));
    QObject::connect(control, &Control::KeyUp, note("KeyUp"));
    QObject::connect(control, &Control::MouseDown, note("MouseDown"));
    QObject::connect(control, &Control::MouseMove, note("MouseMove"));
    QObject::connect(control, &Control::MouseUp, note("MouseUp"));
    QObject::connect(control, &Control::MouseOut, note("MouseOut"));
    QObject::connect(control, &Control::Click, note("Click"));

    QTest::keyPress(control, Qt::Key_G);
    QTest::keyRelease(control, Qt::Key_G);
    QTest::keyPress(control, Qt::Key_Shift); // no text: no KeyPress
    QTest::keyRelease(control, Qt::Key_Shift);
    pointer.global = control->mapToGlobal(QPoint(5, 5));
    Move(*control, QPoint(5, 5));
    Move(*control, QPoint(-4, 5)); // outside while captured: nothing raised
    Press(*control, QPoint(5, 5));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5),
                        control->mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(control, &release);
    // Every control shows its normal look once clicked.
    EXPECT_EQ(control->Pointer().CurrentLook(), PointerTracking::Look::Normal);
    pointer.global = control->mapToGlobal(QPoint(200, 5));
    pointer.timers.at(0)->Pass(10);
    EXPECT_FALSE(pointer.timers.at(0)->IsEnabled()) << "the timer stops once the pointer is gone";

    const std::size_t before = raised.size();
    QTest::keyClick(control, Qt::Key_Return);
    enterClicked = std::find(raised.begin() + static_cast<std::ptrdiff_t>(before), raised.end(),
                             std::string("Click")) != raised.end();
    raised.resize(before);
    return raised;
}

TEST(OwnerDrawnControls, RaiseTheirKeyAndMouseSignalsInOrderAndOnlyTheButtonClicksOnEnter) {
    const std::vector<std::string> expected{"KeyDown", "KeyPress",  "KeyUp",     "KeyDown",
                                            "KeyUp",   "MouseMove", "MouseDown", "MouseUp",
                                            "Click",   "MouseOut"};
    bool enter = false;
    EXPECT_EQ(RaisedSignals<PictureButton>(enter), expected);
    EXPECT_TRUE(enter) << "button";
    EXPECT_EQ(RaisedSignals<PictureCheckBox>(enter), expected);
    EXPECT_FALSE(enter) << "tick box";
    EXPECT_EQ(RaisedSignals<PictureRadioButton>(enter), expected);
    EXPECT_FALSE(enter) << "option button";
}

TEST(OwnerDrawnControls, ScreenReadersSeeAButtonACheckBoxAndAnOptionButtonWithTheirCaptions) {
    Host host;
    VirtualPointer pointer;
    auto* button = host.Add<PictureButton>(pointer, "&Select All", QRect(0, 0, 100, 26));
    auto* box = host.Add<PictureCheckBox>(pointer, "Clear &Cookies", QRect(0, 40, 120, 22));
    auto* option = host.Add<PictureRadioButton>(pointer, "Daily", QRect(0, 70, 120, 22));
    host.Show();

    QAccessibleInterface* asButton = QAccessible::queryAccessibleInterface(button);
    QAccessibleInterface* asBox = QAccessible::queryAccessibleInterface(box);
    QAccessibleInterface* asOption = QAccessible::queryAccessibleInterface(option);
    ASSERT_TRUE(asButton && asBox && asOption);
    EXPECT_EQ(asButton->role(), QAccessible::Button);
    EXPECT_EQ(asButton->text(QAccessible::Name), "Select All");
    EXPECT_EQ(asBox->role(), QAccessible::CheckBox);
    EXPECT_EQ(asBox->text(QAccessible::Name), "Clear Cookies");
    EXPECT_EQ(asOption->role(), QAccessible::RadioButton);
    EXPECT_EQ(asOption->text(QAccessible::Name), "Daily");

    box->SetValue(1);
    EXPECT_TRUE(asBox->state().checked);
    box->SetValue(2);
    EXPECT_TRUE(asBox->state().checkStateMixed);
    box->SetValue(0);
    EXPECT_FALSE(asBox->state().checked);
}

TEST(OwnerDrawnControls, StoreOnlyWhatDiffersFromTheDefaults) {
    Host host;
    VirtualPointer pointer;
    auto* button = host.Add<PictureButton>(pointer, "", QRect(0, 0, 80, 24));
    button->setObjectName("cmdGo");
    button->InitProperties();
    auto* box = host.Add<PictureCheckBox>(pointer, "", QRect(0, 30, 80, 24));
    box->setObjectName("chkThing");
    box->InitProperties();
    EXPECT_EQ(button->Caption(), "cmdGo"); // a new control is captioned with its name
    EXPECT_EQ(box->Caption(), "chkThing");
    EXPECT_EQ(box->BackColor(), box->palette().color(QPalette::Button));
    QVariantMap bag;
    button->WriteProperties(bag);
    box->WriteProperties(bag);
    EXPECT_TRUE(bag.isEmpty());

    std::vector<std::string> changed;
    QObject::connect(button, &PictureButton::PropertyChanged,
                     [&](const QString& name) { changed.push_back(name.toStdString()); });
    button->SetState(1);
    button->SetCaption("&Go");
    button->SetEnabled(false);
    EXPECT_EQ(changed, (std::vector<std::string>{"State", "Caption", "Enabled"}));
    button->WriteProperties(bag);
    EXPECT_EQ(bag.value("State").toInt(), 1);
    EXPECT_EQ(bag.value("Caption").toString(), "&Go");
    EXPECT_EQ(bag.value("Enabled").toBool(), false);
    EXPECT_FALSE(bag.contains("Font"));

    auto* copy = host.Add<PictureButton>(pointer, "", QRect(0, 60, 80, 24));
    copy->setObjectName("cmdGo");
    copy->ReadProperties(bag);
    EXPECT_EQ(copy->State(), 1);
    EXPECT_EQ(copy->Caption(), "&Go");
    EXPECT_FALSE(copy->Enabled());

    QVariantMap boxBag;
    box->SetValue(2);
    box->SetForeColor(Qt::red);
    box->WriteProperties(boxBag);
    EXPECT_EQ(boxBag.keys(), (QStringList{"ForeColor", "Value"}));
    auto* boxCopy = host.Add<PictureCheckBox>(pointer, "", QRect(0, 90, 80, 24));
    boxCopy->setObjectName("chkThing");
    boxCopy->ReadProperties(boxBag);
    EXPECT_EQ(boxCopy->Value(), 2);
    EXPECT_EQ(boxCopy->ForeColor(), QColor(Qt::red));
    EXPECT_EQ(boxCopy->Caption(), "chkThing");
}

// The opaque pixels of `part` of a cell of a strip drawn at 2x, against `image` at `at`.
int Mismatches(const QImage& image, QPoint at, const QString& strip, QSize cell, int index,
               QRect part) {
    const QImage source(strip);
    int wrong = 0;
    for (int y = 0; y < part.height(); ++y) {
        for (int x = 0; x < part.width(); ++x) {
            const QRgb want = source.pixel(index * cell.width() * 2 + part.x() + x, part.y() + y);
            if (qAlpha(want) == 255 && image.pixel(at.x() + x, at.y() + y) != want)
                ++wrong;
        }
    }
    return wrong;
}

TEST(OwnerDrawnControls, OnATwiceDenseTargetTheyAreDrawnFromThe2xStrips) {
    Host host;
    VirtualPointer pointer;
    auto* button = host.Add<PictureButton>(pointer, "", QRect(0, 0, 100, 30));
    auto* box = host.Add<PictureCheckBox>(pointer, "", QRect(0, 40, 120, 22));
    box->SetValue(1);
    host.Show();
    const auto render = [](QWidget& control) {
        QPixmap dense(control.size() * 2);
        dense.setDevicePixelRatio(2);
        dense.fill(Qt::magenta);
        control.render(&dense);
        return dense.toImage().convertToFormat(QImage::Format_ARGB32);
    };
    // The corner of the button (6 x 6 of the strip's pixels) and the whole ticked glyph, pixel
    // for pixel as drawn at 2x: a 1x strip blown up would not match.
    const QImage buttonImage = render(*button);
    EXPECT_EQ(Mismatches(buttonImage, {0, 0}, ":/xpcmdbutton@2x.png", {18, 21}, 0, {0, 0, 6, 6}),
              0);
    EXPECT_EQ(
        Mismatches(buttonImage, {194, 54}, ":/xpcmdbutton@2x.png", {18, 21}, 0, {30, 36, 6, 6}), 0);
    const QImage boxImage = render(*box);
    const QRect glyph = box->GlyphRect();
    EXPECT_EQ(Mismatches(boxImage, glyph.topLeft() * 2, ":/xpcheckbox@2x.png", {13, 13}, 4,
                         {0, 0, 26, 26}),
              0);
}

TEST(PictureClip, TheProgramsStripsHaveTheirCellsAtBothDensities) {
    UiApplication();
    const struct {
        const char* name;
        QSize cell;
        int cells;
    } strips[] = {{":/xpcmdbutton", {18, 21}, 5},
                  {":/xpcheckbox", {13, 13}, 12},
                  {":/xpradiobutton", {13, 13}, 8}};
    for (const auto& s : strips) {
        for (const qreal ratio : {1.0, 2.0}) {
            const PictureClip clip = PictureClip::Load(s.name, s.cell, ratio);
            EXPECT_EQ(clip.Cells(), s.cells) << s.name << " at " << ratio;
            EXPECT_EQ(clip.Strip().devicePixelRatio(), ratio) << s.name;
            EXPECT_EQ(clip.Strip().height(), s.cell.height() * ratio) << s.name;
            EXPECT_EQ(clip.GraphicCell(s.cells - 1).deviceIndependentSize().toSize(), s.cell);
        }
    }
}

} // namespace
} // namespace nimbrel::test
