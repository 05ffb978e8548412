#pragma once

#include <gst/gst.h>

#include <atomic>

namespace zelvaro::media::gst {

// Keeps the times an encoder sees free of the gaps a closed gate before it leaves, and puts the real times back on
// what it makes. libvpx's rate control with temporal layers starves a stream for seconds after a gap in its input
// (measured on the webcam-like clip: 45–73 kbit/s of a 500 kbit/s target for five seconds after a five-second
// pause; 400–470 with the gap taken out).
class EncoderTimeline {
 public:
  // Watches the encoder's pads; the encoder must outlive this object's use by its streaming thread.
  explicit EncoderTimeline(GstElement* encoder);
  EncoderTimeline(const EncoderTimeline&) = delete;
  EncoderTimeline& operator=(const EncoderTimeline&) = delete;

  // The gate opens again: the next frame continues the encoder's times where they stopped. Thread-safe.
  void resume() { resuming_ = true; }

 private:
  static GstPadProbeReturn onInput(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  static GstPadProbeReturn onOutput(GstPad* pad, GstPadProbeInfo* info, gpointer self);

  std::atomic<bool> resuming_{false};
  // Touched only on the encoder's streaming thread (it encodes without lag: each frame leaves before the next comes).
  GstClockTime offset_ = 0;
  GstClockTime lastPts_ = GST_CLOCK_TIME_NONE;  // the latest time the encoder saw
  GstClockTime frameDuration_ = GST_SECOND / 30;
};

}  // namespace zelvaro::media::gst
