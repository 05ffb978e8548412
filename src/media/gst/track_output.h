#pragma once

#include <gst/gst.h>

namespace zelvaro::media::gst {

// A track whose media leaves a tee named "out" in the track's own pipeline; players, views and senders branch off it.
class TrackOutput {
 public:
  virtual ~TrackOutput() = default;
  // Null once the track has stopped.
  virtual GstElement* pipeline() const = 0;
};

}  // namespace zelvaro::media::gst
