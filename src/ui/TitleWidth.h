#pragma once

// How wide a window must be for its whole title to show. The window manager draws the title bar,
// in a font and with buttons the program cannot ask about, so this is an estimate.

class QString;
class QWidget;

namespace nimbrel {

// The title in the bold of the application font, with room for the window icon and the title
// bar's buttons; never more than the width of the window's screen.
int TitleBarWidth(const QString& title, const QWidget& window);

} // namespace nimbrel
