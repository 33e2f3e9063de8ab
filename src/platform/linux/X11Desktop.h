#pragma once

#include <string>

namespace nimbrel {

// Minimising every window through the X server from $DISPLAY, as the window manager is asked to
// do it by the desktop standards. Each request opens a connection of its own and closes it again.
class X11Desktop {
public:
    // Shows the desktop where the window manager offers it (_NET_SHOWING_DESKTOP), else iconifies
    // each managed window. Empty when the requests were sent, or when there is no X11 display to
    // ask; otherwise what failed.
    std::string MinimizeAllWindows();

    // Asks the window manager to iconify each of its windows (ICCCM WM_CHANGE_STATE): those of
    // _NET_CLIENT_LIST, or without that list the mapped, managed top-level windows. Returns as
    // MinimizeAllWindows does.
    std::string IconifyEachWindow();
};

} // namespace nimbrel
