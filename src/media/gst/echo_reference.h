#pragma once

#include <gst/gst.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace zelvaro::media::gst {

// The running time of a buffer passing `pad`; none before its segment.
GstClockTime runningTimeOf(GstPad* pad, GstBuffer* buffer);

// Keeps `latency` at the value of the LATENCY events that pass `pad` on their way upstream (the latency the pipeline
// configured its sinks with); returns the probe's id. `latency` outlives the probe.
gulong watchLatency(GstPad* pad, std::atomic<GstClockTime>* latency);

// Hears the far end as the speaker plays it.
class EchoListener {
 public:
  virtual ~EchoListener() = default;
  // On the playout's streaming thread: 48 kHz mono samples, the first one heard at system clock time `at`.
  virtual void played(const gint16* samples, size_t count, GstClockTime at) = 0;
};

// What the playout hands to its output, told to the microphones' echo cancellers with the time it is heard: the
// running time of each buffer plus the latency the pipeline configured its output with. The playout runs on the
// system clock.
class EchoReference {
 public:
  // Watches `feed`, the pad that feeds the output: 16-bit interleaved audio at 48 kHz.
  explicit EchoReference(GstPad* feed);
  ~EchoReference();
  EchoReference(const EchoReference&) = delete;
  EchoReference& operator=(const EchoReference&) = delete;

  // Told from now on, while it lives.
  void add(const std::shared_ptr<EchoListener>& listener);
  // How long after its running time a buffer at `feed` is heard; none before the pipeline has configured it.
  GstClockTime latency() const { return latency_; }

 private:
  static GstPadProbeReturn onBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer self);

  GstPad* feed_;
  gulong bufferProbe_ = 0;
  gulong latencyProbe_ = 0;
  std::atomic<GstClockTime> latency_ = GST_CLOCK_TIME_NONE;
  std::mutex lock_;
  std::vector<std::weak_ptr<EchoListener>> listeners_;
  std::vector<gint16> mono_;  // the streaming thread's
};

}  // namespace zelvaro::media::gst
