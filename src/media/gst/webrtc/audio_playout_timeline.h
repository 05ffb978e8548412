#pragma once

#include <gst/gst.h>

#include <QtGlobal>
#include <chrono>
#include <deque>
#include <optional>

namespace zelvaro::media::gst {

// When each received audio packet is to be played: its RTP time laid on the local clock after the quickest transit of
// the last few seconds and a jitter delay that covers how much later most packets come than that. Packets keep the
// sender's spacing, so the mixer neither fills late arrivals with silence nor lets delay build up; the sender's clock
// drifting against ours moves the quickest transit, and with it the playout, a few milliseconds at a time.
class AudioPlayoutTimeline {
 public:
  // `clockRate`: of the RTP timestamps (48000 for Opus).
  explicit AudioPlayoutTimeline(int clockRate);

  // The time to play the packet at, in the running time `arrival` is in; none while `arrival` is none.
  GstClockTime onPacket(quint32 rtpTime, GstClockTime arrival);

  // The delay added to the quickest transit.
  std::chrono::milliseconds jitterDelay() const;

 private:
  struct Sample {
    GstClockTime arrival;
    qint64 transit;  // ns: arrival less the packet's media time
  };
  void restart();
  void forgetBefore(GstClockTime arrival);
  qint64 quickestTransit() const;
  qint64 wantedDelay(qint64 quickest) const;

  int clockRate_;
  std::optional<quint32> lastRtpTime_;
  qint64 rtpTime_ = 0;  // extended over wraps, from the first packet
  std::deque<Sample> window_;
  std::optional<qint64> offset_;  // media time to playout time, ns
  GstClockTime lowerSince_ = GST_CLOCK_TIME_NONE;
  GstClockTime lastLowered_ = 0;
};

}  // namespace zelvaro::media::gst
