/*
 * Finds a program's top-level window on the X display by its exact title and reads it or acts on
 * it through Xlib. Each public call opens its own display connection through withWindow.
 * withWindow looks among the root window's children for a viewable one with that title, runs the
 * action on it and flushes before the connection closes. findTopLevelWindow gathers the window's
 * geometry, opacity and its first child's state. The other two calls send a resize, or the close
 * request a close button would.
 */
#include "x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <functional>
#include <memory>

namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

QString titleOf(Display* display, Window window) {
  char* name = nullptr;
  // An untitled window, or one whose name cannot be fetched, reads as an empty title.
  if (XFetchName(display, window, &name) == 0 || name == nullptr)
    return {};
  const QString title = QString::fromUtf8(name);
  XFree(name);
  return title;
}

// On failure the count is set to 0 so callers' loops do not run. A non-null array is the caller's
// to XFree.
Window* childrenOf(Display* display, Window window, unsigned& count) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
    count = 0;
  return children;
}

// 0 when there is none.
Window findWindow(Display* display, const QString& title) {
  unsigned count = 0;
  Window* children = childrenOf(display, DefaultRootWindow(display), count);
  Window found = 0;
  // The loop stops at the first match. XQueryTree lists children bottom-most first, so among
  // windows sharing a title the lowest one in stacking order is chosen.
  for (unsigned i = 0; i < count && found == 0; ++i) {
    XWindowAttributes attributes;
    // Windows whose attributes cannot be read are skipped, as are unmapped ones.
    if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
        titleOf(display, children[i]) == title)
      found = children[i];
  }
  if (children != nullptr)
    XFree(children);
  return found;
}

// Runs `act` on the visible top-level window titled `title`; false when there is no display or no such window.
bool withWindow(const QString& title, const std::function<void(Display*, Window)>& act) {
  const DisplayHandle display(XOpenDisplay(nullptr));
  if (!display)
    return false;
  const Window window = findWindow(display.get(), title);
  if (window == 0)
    return false;
  act(display.get(), window);
  // Pushes the action's buffered requests out before the connection is closed.
  XFlush(display.get());
  return true;
}

double opacityOf(Display* display, Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // Asks for one 32-bit CARDINAL. Xlib returns format-32 data as long, hence the read as unsigned
  // long masked to 32 bits.
  XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False), 0, 1, False, XA_CARDINAL,
                     &type, &format, &items, &after, &data);
  double opacity = 1;
  if (data != nullptr && items == 1 && format == 32)
    opacity = static_cast<double>(*reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFul) / 0xFFFFFFFFul;
  if (data != nullptr)
    XFree(data);
  return opacity;
}

}  // namespace

TopLevelWindow findTopLevelWindow(const QString& title) {
  TopLevelWindow result;
  withWindow(title, [&result](Display* display, Window window) {
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    result.found = true;
    // Coordinates are relative to the parent, here the root window.
    result.geometry = QRect(attributes.x, attributes.y, attributes.width, attributes.height);
    result.opacity = opacityOf(display, window);
    unsigned count = 0;
    Window* children = childrenOf(display, window, count);
    result.childCount = static_cast<int>(count);
    // Only the first child is inspected. A window without children keeps the struct's defaults for
    // the child fields.
    if (count > 0) {
      XGetWindowAttributes(display, children[0], &attributes);
      result.childGeometry = QRect(attributes.x, attributes.y, attributes.width, attributes.height);
      result.childViewable = attributes.map_state == IsViewable;
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(display, &focus, &revert);
      result.childFocused = focus == children[0];
    }
    if (children != nullptr)
      XFree(children);
  });
  return result;
}

bool resizeTopLevelWindow(const QString& title, QSize size) {
  return withWindow(title, [size](Display* display, Window window) {
    XResizeWindow(display, window, static_cast<unsigned>(size.width()), static_cast<unsigned>(size.height()));
  });
}

bool closeTopLevelWindow(const QString& title) {
  return withWindow(title, [](Display* display, Window window) {
    XEvent event{};
    // A ClientMessage of type WM_PROTOCOLS carrying WM_DELETE_WINDOW and a timestamp, the form a
    // window manager sends for a close.
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
  });
}
