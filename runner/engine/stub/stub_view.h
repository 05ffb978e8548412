#pragma once

#include "stub_engine.h"

// Makes the view's window, a child of a hidden parking window, width x height pixels.
bool createStubView(ZelvaroViewController& controller, int width, int height);

// Queues a frame: the view "draws" it, runs the next-frame callback, and after the first one plays the test script.
void scheduleStubFrame(ZelvaroViewController& controller);
