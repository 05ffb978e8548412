#pragma once

#include <zelvaro_engine.h>

#include <memory>

#include "engine_project.h"

struct ViewControllerDeleter {
  void operator()(ZelvaroViewController* controller) const { zelvaro_view_controller_destroy(controller); }
};
// Owns the engine's view and, once made, the engine itself.
using ViewController = std::unique_ptr<ZelvaroViewController, ViewControllerDeleter>;

// Starts an engine for the project and a view of width x height physical pixels for it; empty on failure, which is
// reported on standard error.
ViewController createViewController(const EngineProject& project, int width, int height);
