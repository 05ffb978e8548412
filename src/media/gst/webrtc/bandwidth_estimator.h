#pragma once

#include <QtGlobal>
#include <memory>
#include <vector>

namespace zelvaro::media::gst {

// One packet's fate as transport-wide congestion control feedback reports it.
struct PacketResult {
  quint16 seq = 0;            // transport-wide sequence number
  qint64 sendTimeUs = 0;      // our send time
  qint64 arrivalTimeUs = -1;  // the far end's arrival time on its own clock (any offset); < 0 when lost
  int sizeBytes = 0;
};

// How many bits per second the send transport may carry, after Google Congestion Control: a delay-based estimate
// (packets grouped into bursts, the trend of their delay variation, an overuse detector with an adaptive threshold,
// AIMD rate control) capped by a loss-based one. Every time comes from the arguments, so runs are reproducible.
// Feedback is untrusted network input: any order, duplicates and garbage are tolerated. While no feedback comes at all
// (nothing reaches the far end) the estimate stays; the reports that follow list the losses and it falls then.
class BandwidthEstimator {
 public:
  BandwidthEstimator(int startBps, int minBps, int maxBps);
  ~BandwidthEstimator();
  BandwidthEstimator(const BandwidthEstimator&) = delete;
  BandwidthEstimator& operator=(const BandwidthEstimator&) = delete;

  // One feedback report, received at nowMs on our clock. An empty report changes nothing but the clock.
  void onFeedback(const std::vector<PacketResult>& packets, qint64 nowMs);

  int estimate() const;         // bits per second, within [minBps, maxBps]
  int ackedBitrate() const;     // bits per second the far end received lately; 0 while unknown or stale
  double lossFraction() const;  // share of packets lost over about the last second

 private:
  struct State;
  std::unique_ptr<State> d_;
};

}  // namespace zelvaro::media::gst
