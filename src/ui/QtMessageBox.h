#pragma once

#include "platform/IMessageBox.h"

#include <functional>
#include <memory>
#include <QMessageBox>

class QWidget;

namespace nimbrel {

// Message boxes of the desktop program: a modal QMessageBox over the owner window.
class QtMessageBox : public IMessageBox {
public:
    explicit QtMessageBox(QWidget* parent) : m_parent(parent) {}

    // The owner can be set once the window exists; null shows the box on its own.
    void SetParent(QWidget* parent) { m_parent = parent; }
    QWidget* Parent() const { return m_parent; }

    MessageAnswer Show(const std::string& text, const std::string& title, MessageIcon icon,
                       MessageButtons buttons) override;
    // Runs before each box is shown: the owner brings itself up to date first (the main window
    // shows the log rows it still holds back), so the box stands over what has happened.
    std::function<void()> beforeShow;

    // The box as Show presents it, not yet shown.
    std::unique_ptr<QMessageBox> Build(const std::string& text, const std::string& title,
                                       MessageIcon icon, MessageButtons buttons) const;
    static QMessageBox::Icon IconFor(MessageIcon icon);
    // What a box of these buttons answers when closed with the given button (or closed any other
    // way: the box then reports its escape button, No for a question).
    static MessageAnswer AnswerFor(QMessageBox::StandardButton clicked, MessageButtons buttons);

private:
    QWidget* m_parent;
};

} // namespace nimbrel
