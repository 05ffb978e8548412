#pragma once

#include <gst/gst.h>

#include <functional>
#include <memory>
#include <vector>

#include "media.h"

namespace zelvaro::media::gst {

// One windowing system's screens and windows and how to capture them: X11 and Windows; Wayland (the PipeWire
// screencast portal with pipewiresrc) is still to be written behind this seam.
class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  // Screens (each monitor) first, then top-level windows with their titles.
  virtual std::vector<DesktopSource> sources() = 0;
  // A capture element for an id that sources() gave; throws MediaError when that screen or window is gone.
  virtual GstElement* createSource(const QString& id) = 0;
  // A check, usable on its own for as long as the capture runs, that the source is still there; null when it cannot
  // go away. Capture elements keep running on a closed window, so the engine asks this instead.
  virtual std::function<bool()> presence(const QString& id) = 0;
};

// The backend of the session this program runs in, or null where display capture is not supported yet.
std::unique_ptr<DisplayBackend> displayBackend();

}  // namespace zelvaro::media::gst
