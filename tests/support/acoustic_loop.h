#pragma once

#include <gst/gst.h>

#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include "echo_measures.h"

namespace zelvaro::test {

// The way from the speaker back into the microphone.
struct Room {
  std::chrono::milliseconds delay{120};
  double attenuationDb = 6;
  unsigned seed = 1;  // of the reflections' times and strengths
};

// A room around a playout and a microphone track: what the playout's output plays comes back into the microphone
// after the room's delay, attenuated and smeared by a direct path and a few reflections over 40 ms, mixed with a
// near-end talker and noise. The microphone's own samples are replaced before its voice processing, whose output is
// recorded: what the far end would receive. Both pipelines must run on one clock (the system's, by default). Outlives
// the playout and the microphone track it is given to.
class AcousticLoop {
 public:
  explicit AcousticLoop(Room room);
  AcousticLoop(const AcousticLoop&) = delete;
  AcousticLoop& operator=(const AcousticLoop&) = delete;

  // The playout's output (the playout takes it): plays in time, into the room.
  GstElement* makeSpeaker();
  // What the microphone hears besides the echo, from the first sample it captures in the room on.
  void setNearEnd(std::vector<float> talker, std::vector<float> noise);
  // Puts a microphone track's pipeline (the engine's, with its "constraints" and "gate") into the room.
  void attach(GstElement* microphonePipeline);
  // Everything so far.
  LoopRecording recording() const;
  size_t heard() const;
  // Whether the speaker and the microphone kept to one clock, which the echo's timing assumes.
  bool oneClock() const;

 private:
  static GstFlowReturn onPlayed(GstElement* speaker, gpointer self);
  static GstPadProbeReturn onCaptured(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  static GstPadProbeReturn onProcessed(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  void checkClock(GstElement* element);
  float echoAt(long long farIndex) const;

  std::vector<std::pair<int, float>> paths_;  // (samples after the delay, gain)
  long long delaySamples_;
  mutable std::mutex lock_;
  // The speaker's output, mixed down to mono, from the clock time its first sample played at.
  std::vector<float> played_;
  GstClockTime playedFrom_ = GST_CLOCK_TIME_NONE;
  std::vector<float> talker_;
  std::vector<float> noise_;
  GstClockTime capturedFrom_ = GST_CLOCK_TIME_NONE;  // the running time of the first sample in the room
  LoopRecording recording_;
  GstClock* clock_ = nullptr;  // the first one seen (not held: only compared)
  bool oneClock_ = true;
};

}  // namespace zelvaro::test
