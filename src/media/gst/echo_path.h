#pragma once

#include <gst/gst.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "echo_delay.h"
#include "echo_reference.h"

namespace zelvaro::media::gst {

// The far end's way to one microphone's echo canceller. webrtcdsp reads the far end from an echo probe in its own
// pipeline and pairs each 10 ms it captures with the far end stamped (running time plus the pipeline's latency) as
// heard at that moment: so the playout's output comes into the microphone pipeline's far branch stamped with the
// time it is heard there, on one clock, moved on by the echo's delay less a margin (EchoDelayEstimator), which the
// canceller's filter then covers.
class EchoPath : public EchoListener {
 public:
  // Joins `pipeline`'s far branch (an appsrc "echo-far" feeding its echo probe; a pipeline without one is left
  // alone) to `reference`, and runs the pipeline on the system clock, the playout's. Lives as long as the pipeline.
  static void attach(GstElement* pipeline, EchoReference& reference);

  explicit EchoPath(GstElement* pipeline);
  ~EchoPath() override;
  void played(const gint16* samples, size_t count, GstClockTime at) override;

 private:
  static GstPadProbeReturn onCaptured(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  void captured(const gint16* samples, size_t count, GstClockTime at);

  // Held: the playout's thread may still be pushing while the pipeline goes. The base time is read from it too (every
  // element of a playing pipeline has the pipeline's).
  GstElement* far_;
  std::atomic<GstClockTime> latency_ = GST_CLOCK_TIME_NONE;
  std::atomic<GstClockTime> shift_;
  std::mutex lock_;  // the estimator and what follows, between the playout's thread and the microphone's
  EchoDelayEstimator estimator_;
  GstClockTime nextEstimate_ = 0;
  std::optional<GstClockTime> lastEstimate_;
};

}  // namespace zelvaro::media::gst
