/*
 * Queries the X server through Xlib, opening and closing a connection on each call. The window
 * listing takes the window manager's client list, or the root's viewable children when that list
 * is empty. It drops windows whose _NET_WM_PID is this process and keeps those with a title,
 * reading UTF-8 _NET_WM_NAME first and WM_NAME second. Every buffer Xlib returns is released with
 * XFree.
 */
#include "x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

namespace zelvaro::media::gst {

namespace {

QString windowTitle(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  QString title;
  // The length is counted in 32-bit units, so at most 4096 bytes of title are read. For this 8-bit
  // property, count is the number of bytes.
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    title = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(count));
    XFree(data);
  }
  char* legacy = nullptr;
  // The fallback name is decoded in the local 8-bit encoding.
  if (title.isEmpty() && XFetchName(display, window, &legacy) && legacy) {
    title = QString::fromLocal8Bit(legacy);
    XFree(legacy);
  }
  return title;
}

// The process that made the window, as it says in _NET_WM_PID (Qt and the toolkits set it); 0 when it does not say.
unsigned long windowProcess(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom netPid = XInternAtom(display, "_NET_WM_PID", False);
  unsigned long process = 0;
  if (XGetWindowProperty(display, window, netPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    // Xlib returns format-32 properties as C longs, so a single item is read as unsigned long; any
    // other shape leaves 0.
    if (format == 32 && count == 1)
      process = *reinterpret_cast<const unsigned long*>(data);
    XFree(data);
  }
  return process;
}

// The window manager's list of managed windows; empty when no window manager publishes one.
std::vector<Window> clientList(Display* display, Window root) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Window> windows;
  const Atom property = XInternAtom(display, "_NET_CLIENT_LIST", False);
  // At most 4096 window ids are read. Format-32 data arrives as longs, the same width as Window.
  if (XGetWindowProperty(display, root, property, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    const auto* ids = reinterpret_cast<const Window*>(data);
    windows.assign(ids, ids + count);
    XFree(data);
  }
  return windows;
}

std::vector<Window> mappedChildren(Display* display, Window root) {
  Window rootReturn = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> windows;
  if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count))
    return windows;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    // Only viewable children are kept, so unmapped helper windows drop out when there is no window
    // manager.
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
      windows.push_back(children[i]);
  }
  if (children)
    XFree(children);
  return windows;
}

}  // namespace

std::vector<X11Window> x11TopLevelWindows() {
  std::vector<X11Window> found;
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    return found;
  const Window root = DefaultRootWindow(display);
  std::vector<Window> windows = clientList(display, root);
  if (windows.empty())
    windows = mappedChildren(display, root);
  // Never the program's own window: shared, it would show the meeting to itself.
  const auto self = static_cast<unsigned long>(getpid());
  for (Window window : windows) {
    // A window with no _NET_WM_PID yields 0, which never equals a real process id, so it is kept.
    if (windowProcess(display, window) == self)
      continue;
    const QString title = windowTitle(display, window);
    if (!title.isEmpty())
      found.push_back({window, title});
  }
  XCloseDisplay(display);
  return found;
}

bool x11WindowExists(unsigned long id) {
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    return false;
  // With no error handler of ours a missing window would end the process; the query alone tells.
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XWindowAttributes attributes;
  const bool exists = XGetWindowAttributes(display, id, &attributes) != 0;
  // Restores the previous handler straight away. XGetWindowAttributes waits for its reply, so any
  // error it causes arrives while ours is installed.
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return exists;
}

}  // namespace zelvaro::media::gst
