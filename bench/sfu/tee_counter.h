#pragma once

#include <gst/gst.h>

#include <atomic>

#include "media.h"

namespace zelvaro::bench {

// Counts the buffers entering the tee named "out" of a track's pipeline: for a camera, every picture handed to the
// encoders and the views alike, whatever a slow view drops.
class TeeCounter {
 public:
  explicit TeeCounter(const media::TrackPtr& track);
  ~TeeCounter();
  TeeCounter(const TeeCounter&) = delete;
  TeeCounter& operator=(const TeeCounter&) = delete;

  quint64 buffers() const { return buffers_; }

 private:
  GstPad* pad_ = nullptr;
  gulong probe_ = 0;
  std::atomic<quint64> buffers_ = 0;
};

}  // namespace zelvaro::bench
