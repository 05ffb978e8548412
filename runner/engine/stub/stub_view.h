#pragma once

#include "stub_engine.h"

// Makes the view's window, a child of a hidden parking window, width x height pixels.
bool createStubView(ZelvaroViewController& controller, int width, int height);

// Queues a frame: the view "draws" it, runs the next-frame callback, and after the first one plays the steps of
// ZELVARO_STUB_SCRIPT, separated by ";": "resize W H", "dpichanged DPI LEFT TOP RIGHT BOTTOM", "activate",
// "fontchange", "setlight N" (AppsUseLightTheme), "colorchange", "offer" (a message the stub claims), "close".
void scheduleStubFrame(ZelvaroViewController& controller);
