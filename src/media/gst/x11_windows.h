#pragma once

#include <QString>
#include <vector>

namespace zelvaro::media::gst {

struct X11Window {
  unsigned long id = 0;
  QString title;
};

// Titled top-level windows of other programs: the window manager's client list, or with no window manager the root's
// mapped children, less this process's own windows. Empty when no X server can be reached. Kept apart because Xlib's
// macros clash with Qt GUI headers.
std::vector<X11Window> x11TopLevelWindows();

// Whether the window still exists on the X server.
bool x11WindowExists(unsigned long id);

}  // namespace zelvaro::media::gst
