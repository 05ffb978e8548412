#pragma once

#include <gst/gst.h>

#include <condition_variable>
#include <mutex>

#include "pacing_budget.h"

namespace zelvaro::media::gst {

// Spreads one video producer's RTP over time at a rate set from the uplink estimate, so that a keyframe leaves paced
// instead of as one burst into the bottleneck's queue. It is a queue whose thread waits out each packet's departure
// time; audio has its own chain and never waits behind it. Past a quarter of its room (half a second's worth at the
// pacing rate) it drains at once; a full queue holds the encoders back, whose leaky input queues then drop raw frames.
class RtpPacer {
 public:
  // Adds the queue to `pipeline`; link it with element().
  explicit RtpPacer(GstElement* pipeline);
  ~RtpPacer();
  RtpPacer(const RtpPacer&) = delete;
  RtpPacer& operator=(const RtpPacer&) = delete;

  GstElement* element() const { return queue_; }
  // Bits per second; 0 sends unpaced. Thread-safe.
  void setRate(int bps);
  // Ends every wait and passes everything unpaced from now on; call before the queue stops.
  void stop();

 private:
  static GstPadProbeReturn onData(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  void pace(GstBuffer* buffer);

  GstElement* queue_ = nullptr;
  GstPad* pad_ = nullptr;
  gulong probe_ = 0;
  std::mutex lock_;
  std::condition_variable wake_;
  PacingBudget budget_;
  bool stopped_ = false;
};

}  // namespace zelvaro::media::gst
