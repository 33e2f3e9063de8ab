#pragma once

#include <string>

namespace nimbrel {

// Minimising every window through the X server from $DISPLAY, as the window manager is asked to
// do it by the desktop standards. Each request opens a connection of its own and closes it again.
class X11Desktop {
public:
    // Asks the window manager to iconify each of its windows (ICCCM WM_CHANGE_STATE): those of
    // _NET_CLIENT_LIST, or without that list the mapped, managed top-level windows. Empty when
    // the requests were sent, or when there is no X11 display to ask; otherwise what failed.
    //
    // Not the desktop standard's "showing desktop" mode: window managers (openbox among them)
    // honour it by hiding the windows as a group, not minimising them. The windows then all come
    // back at the next activation, and a program that goes to the tray when minimised never
    // learns that it was asked to.
    std::string MinimizeAllWindows();
};

} // namespace nimbrel
