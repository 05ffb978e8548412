#pragma once

#include <gst/gst.h>

#include <memory>
#include <optional>
#include <vector>

namespace zelvaro::media::gst {

// How long the far end's voice takes from leaving the speaker to being captured by the microphone: device buffers
// that are not reported, the air, a Bluetooth link. Found as the lag at which what the microphone heard best matches
// what was played (cross-correlation with the phase transform, on half a second of each at 16 kHz), up to half a
// second. Both sides are given in time order with the clock time of their first sample; not thread-safe.
class EchoDelayEstimator {
 public:
  static constexpr int kRate = 16000;
  static constexpr GstClockTime kMaxDelay = GST_SECOND / 2;

  EchoDelayEstimator();
  ~EchoDelayEstimator();
  EchoDelayEstimator(const EchoDelayEstimator&) = delete;
  EchoDelayEstimator& operator=(const EchoDelayEstimator&) = delete;

  // 48 kHz mono 16-bit samples, the first one played (or captured) at `at`.
  void played(const gint16* samples, size_t count, GstClockTime at);
  void captured(const gint16* samples, size_t count, GstClockTime at);
  // The lag found over the latest half second captured, when the far end was heard clearly enough to tell.
  std::optional<GstClockTime> estimate();

 private:
  struct Timeline {
    std::vector<float> samples;  // a ring, by 16 kHz sample number since the clock's start
    long long latest = -1;       // the last sample number written
    void write(const gint16* samples, size_t count, GstClockTime at);
    float at(long long index) const;
  };
  struct Fft;

  Timeline played_;
  Timeline captured_;
  std::unique_ptr<Fft> fft_;
};

}  // namespace zelvaro::media::gst
