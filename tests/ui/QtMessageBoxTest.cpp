#include "ui/QtMessageBox.h"

#include "ui/TitleWidth.h"
#include "UiApplication.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <vector>

namespace nimbrel {
namespace {

TEST(QtMessageBox, MapsEachIcon) {
    const std::pair<MessageIcon, QMessageBox::Icon> cases[] = {
        {MessageIcon::None, QMessageBox::NoIcon},
        {MessageIcon::Information, QMessageBox::Information},
        {MessageIcon::Question, QMessageBox::Question},
        {MessageIcon::Exclamation, QMessageBox::Warning},
        {MessageIcon::Critical, QMessageBox::Critical},
    };
    test::UiApplication();
    const QtMessageBox messages(nullptr);
    for (const auto& [icon, expected] : cases) {
        EXPECT_EQ(QtMessageBox::IconFor(icon), expected) << static_cast<int>(icon);
        EXPECT_EQ(messages.Build("t", "c", icon, MessageButtons::Ok)->icon(), expected);
    }
}

TEST(QtMessageBox, BuildsTheBoxWithItsButtons) {
    struct Case {
        MessageButtons buttons;
        QMessageBox::StandardButtons shown;
        QMessageBox::StandardButton byDefault;
    };
    const Case cases[] = {
        {MessageButtons::Ok, QMessageBox::Ok, QMessageBox::Ok},
        {MessageButtons::YesNo, QMessageBox::Yes | QMessageBox::No, QMessageBox::No},
    };
    test::UiApplication();
    QWidget owner;
    const QtMessageBox messages(&owner);
    for (const Case& c : cases) {
        const auto box =
            messages.Build("Clear the log?", "Nimbrel", MessageIcon::Question, c.buttons);
        EXPECT_EQ(box->text(), "Clear the log?");
        EXPECT_EQ(box->windowTitle(), "Nimbrel");
        EXPECT_EQ(box->parentWidget(), &owner);
        EXPECT_EQ(box->standardButtons(), c.shown);
        EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(c.byDefault));
        EXPECT_EQ(box->escapeButton(), box->button(c.byDefault));
    }
}

TEST(QtMessageBox, AnswersAsTheButtonPressed) {
    struct Case {
        QMessageBox::StandardButton clicked;
        MessageButtons buttons;
        MessageAnswer answer;
    };
    const Case cases[] = {
        {QMessageBox::Ok, MessageButtons::Ok, MessageAnswer::Ok},
        {QMessageBox::NoButton, MessageButtons::Ok, MessageAnswer::Ok},
        {QMessageBox::Yes, MessageButtons::YesNo, MessageAnswer::Yes},
        {QMessageBox::No, MessageButtons::YesNo, MessageAnswer::No},
        {QMessageBox::NoButton, MessageButtons::YesNo, MessageAnswer::No},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QtMessageBox::AnswerFor(c.clicked, c.buttons), c.answer) << c.clicked;
}

TEST(QtMessageBox, AShownBoxIsWideEnoughForItsTitle) {
    test::UiApplication();
    const QtMessageBox messages(nullptr);
    for (const char* title :
         {"Log Saving Status", "Log Saving Status: the report could not be written there"}) {
        for (const MessageButtons buttons : {MessageButtons::Ok, MessageButtons::YesNo}) {
            const auto box = messages.Build("Saved.", title, MessageIcon::Information, buttons);
            box->show();
            QCoreApplication::processEvents();
            EXPECT_GE(box->width(), TitleBarWidth(title, *box)) << title;
        }
    }
}

// Shows a real box and presses one of its buttons once it is up.
MessageAnswer ShowAndPress(QMessageBox::StandardButton press, MessageButtons buttons,
                           QString& shownText) {
    test::UiApplication();
    QtMessageBox messages(nullptr);
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        shownText = box->text();
        if (press == QMessageBox::Escape)
            box->reject(); // closed without a button
        else
            box->button(press)->click();
    });
    return messages.Show("Erase now?", "Nimbrel", MessageIcon::Question, buttons);
}

// The owner is brought up to date before each box comes up, and once.
TEST(QtMessageBox, TheOwnerIsToldBeforeTheBoxIsUp) {
    test::UiApplication();
    QtMessageBox messages(nullptr);
    std::vector<bool> boxUpWhenTold;
    messages.beforeShow = [&] {
        boxUpWhenTold.push_back(QApplication::activeModalWidget() != nullptr);
    };
    bool toldBeforeClose = false;
    QTimer::singleShot(0, [&] {
        toldBeforeClose = !boxUpWhenTold.empty();
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(messages.Show("Saved.", "Nimbrel", MessageIcon::Information, MessageButtons::Ok),
              MessageAnswer::Ok);
    EXPECT_EQ(boxUpWhenTold, std::vector<bool>{false});
    EXPECT_TRUE(toldBeforeClose);
}

TEST(QtMessageBox, ShowReturnsTheAnswerGiven) {
    struct Case {
        QMessageBox::StandardButton press;
        MessageButtons buttons;
        MessageAnswer answer;
    };
    const Case cases[] = {
        {QMessageBox::Yes, MessageButtons::YesNo, MessageAnswer::Yes},
        {QMessageBox::No, MessageButtons::YesNo, MessageAnswer::No},
        {QMessageBox::Escape, MessageButtons::YesNo, MessageAnswer::No},
        {QMessageBox::Ok, MessageButtons::Ok, MessageAnswer::Ok},
    };
    for (const Case& c : cases) {
        QString shown;
        EXPECT_EQ(ShowAndPress(c.press, c.buttons, shown), c.answer) << c.press;
        EXPECT_EQ(shown, "Erase now?");
    }
}

} // namespace
} // namespace nimbrel
