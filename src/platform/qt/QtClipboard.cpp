#include "platform/qt/QtClipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

namespace nimbrel {
namespace {

bool HaveDesktop() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace

bool QtClipboard::Open() {
    m_open = HaveDesktop();
    return m_open;
}

bool QtClipboard::Empty() {
    // The application may have gone since Open.
    if (!m_open || !HaveDesktop())
        return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear(QClipboard::Clipboard);
    // Text selected with the mouse is pasted with the middle button: a copy as much as the other.
    if (clipboard->supportsSelection())
        clipboard->clear(QClipboard::Selection);
    return true;
}

void QtClipboard::Close() {
    m_open = false;
}

} // namespace nimbrel
