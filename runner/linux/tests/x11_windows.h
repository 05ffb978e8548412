// What a test sees of a program's top-level window on the X display, without a window manager.
#pragma once

#include <QRect>
#include <QString>

struct TopLevelWindow {
  bool found = false;
  QRect geometry;
  double opacity = 1;  // from _NET_WM_WINDOW_OPACITY, fully opaque without it
  int childCount = 0;
  QRect childGeometry;  // of the first child, relative to the window
  bool childViewable = false;
  bool childFocused = false;  // holds the X input focus
};

// The viewable top-level window with this title.
TopLevelWindow findTopLevelWindow(const QString& title);
// Resizes that window as a window manager would; false when there is none.
bool resizeTopLevelWindow(const QString& title, QSize size);
// Asks that window to close as its close button would (WM_DELETE_WINDOW); false when there is none.
bool closeTopLevelWindow(const QString& title);
