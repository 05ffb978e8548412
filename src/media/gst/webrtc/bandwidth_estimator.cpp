#include "bandwidth_estimator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <utility>

namespace zelvaro::media::gst {

namespace {

// Input sanity: times beyond ~35 years or sizes beyond a UDP datagram are garbage; the bound also keeps every time
// difference far from overflow.
constexpr qint64 kMaxTimeUs = qint64(1) << 50;
constexpr int kMaxPacketBytes = 65535;
// A jump this large in the send or arrival clock is a discontinuity (pause, clock reset, garbage), not a delay.
constexpr qint64 kClockJumpUs = 3'000'000;

// Packet groups: what is sent within 5 ms is one burst; packets arriving back to back (< 5 ms apart, faster than they
// were sent) join the burst too, for at most 100 ms, since the network queued them together.
constexpr qint64 kGroupLengthUs = 5'000;
constexpr qint64 kBurstDeltaUs = 5'000;
constexpr qint64 kMaxBurstUs = 100'000;
constexpr int kReorderedGroupsBeforeReset = 3;

// Trendline: least-squares slope of the smoothed accumulated delay over the last 20 groups; the gain makes the slope
// comparable with the threshold in milliseconds once 60 deltas back it.
constexpr size_t kTrendWindow = 20;
constexpr double kDelaySmoothing = 0.9;
constexpr double kTrendGain = 4.0;
constexpr int kDeltasForFullGain = 60;
constexpr int kMaxDeltaCount = 1000;

// Overuse detector: the threshold follows the modified trend, up slowly and down fast, so that competing flows whose
// queues we cannot empty do not starve us, and stays within 6..600 ms. Overuse needs 10 ms of evidence.
constexpr double kInitialThresholdMs = 12.5;
constexpr double kThresholdGainUp = 0.0087;
constexpr double kThresholdGainDown = 0.039;
constexpr double kMinThresholdMs = 6;
constexpr double kMaxThresholdMs = 600;
constexpr double kMaxAdaptOffsetMs = 15;
constexpr double kMaxThresholdStepMs = 100;
constexpr double kOverusingTimeMs = 10;

// AIMD: +8 % per second while the link's capacity is unknown, about one packet per response time near it; on
// overuse 0.85 of what got through, at most every 200 ms. Feedback carries no round-trip time: assume 200 ms.
constexpr double kIncreasePerSecond = 1.08;
constexpr double kMinIncreaseBpsPerSecond = 10'000;
constexpr double kMinAdditiveBpsPerSecond = 4'000;
constexpr double kBeta = 0.85;
constexpr qint64 kForgetCapacityMs = 5000;
constexpr qint64 kAssumedRttMs = 200;
constexpr qint64 kResponseTimeMs = kAssumedRttMs + 100;
constexpr qint64 kReductionIntervalMs = kAssumedRttMs;
constexpr double kFrameRate = 30;
constexpr double kPacketBits = 1200 * 8;
// The estimate may not run ahead of what got through by more than this: only the queue it builds proves it. The
// published design allows 1.5x, relying on probes; our send path has no prober and raises its rate only by turning a
// simulcast layer back on, which needs the estimate at up to 2.3x what the layers below send (quarter alone to half
// with its margin), so 2.5x.
constexpr double kMaxOverAcked = 2.5;
constexpr double kMaxOverAckedSlackBps = 10'000;
// Climbing: at the start (towards kFirstClimbBps) and after a drop (towards where the estimate stood before it) the
// estimate grows three times a second, past that bound (a simple picture sends far less than its layers may, so what
// got through proves nothing of the link): the layers it turns on, one hold apart, are the probe, the way a prober's
// padding is elsewhere. An overuse ends a climb, and the next one waits twice as long as the last. Back to a
// rate the link carried, the wait stays short (1 s, at most 2 s): the link that collapsed is found again within
// seconds of its return. Towards the first guess it grows to 8 s: a link that is narrow from the start is not
// flooded. A queue draining well after our last decrease (the link got faster) or a long calm restores the shortest
// wait.
constexpr double kFirstClimbBps = 2'000'000;
constexpr double kClimbPerSecond = 3.0;
constexpr qint64 kClimbWaitMs = 1000;
constexpr qint64 kMostProvenClimbWaitMs = 2000;
constexpr qint64 kMostClimbWaitMs = 8000;
constexpr qint64 kOwnDrainMs = 2000;
constexpr qint64 kCalmResetMs = 30000;
// A rate not climbed back to within this long is history: the link is narrower now.
constexpr qint64 kForgetClimbMs = 20000;
// Above the climb's target, encoders send less than their targets when the picture is simple, so what got through can
// stay far below what would justify the next layer however good the path is. After this long without an overuse the
// estimate searches on past the bound at its ordinary pace; each search that ends in an overuse doubles the wait, up to
// a minute.
constexpr qint64 kUncappedAfterMs = 5000;
constexpr qint64 kMostUncappedAfterMs = 60000;
// Link capacity: mean and variance of the throughput at overuse, in kbit/s as the design keeps them.
constexpr double kCapacitySmoothing = 0.05;
constexpr double kMinCapacityVariance = 0.4;
constexpr double kMaxCapacityVariance = 2.5;

// Received bitrate over the last 500 ms of arrivals; stale after 1 s without a received packet.
constexpr qint64 kAckedWindowUs = 500'000;
constexpr qint64 kAckedStaleMs = 1000;

// Loss-based: measured over batches of at least 20 packets. While the last second lost under 2 % the bound rises 5 %
// per 45 ms (about as fast as a climb of the delay-based side, which therefore leads while nothing is lost); a batch
// that lost over 10 % lowers it by half the loss, at most every 300 ms and never below 0.85 of what got through.
constexpr int kLossBatchPackets = 20;
constexpr double kLowLoss = 0.02;
constexpr double kHighLoss = 0.10;
constexpr double kLossIncrease = 1.05;
constexpr double kLossIncreaseStepMs = 45;
constexpr qint64 kLossDecreaseIntervalMs = 300;
constexpr qint64 kLossWindowMs = 1000;    // what lossFraction() covers
constexpr size_t kSeenPackets = 1 << 14;  // duplicates are recognised among this many recent sequence numbers

double usToMs(qint64 us) {
  return double(us) / 1000.0;
}

// Deltas between two consecutive packet groups.
struct GroupDeltas {
  double sendDeltaMs = 0;
  double arrivalDeltaMs = 0;
  double arrivalMs = 0;  // when the later group completed, on the far end's clock
};

// Splits packets, fed in arrival order, into send bursts.
class PacketGroups {
 public:
  std::optional<GroupDeltas> add(qint64 sendUs, qint64 arrivalUs, qint64 nowMs) {
    if (!current_ || std::abs(sendUs - current_->firstSendUs) > kClockJumpUs) {
      restartWith(sendUs, arrivalUs, nowMs);
      return std::nullopt;
    }
    Group& group = *current_;
    if (sendUs < group.firstSendUs) {
      return std::nullopt;  // sent before the group it arrived in: reordered on the way
    }
    if (belongsToGroup(group, sendUs, arrivalUs)) {
      group.lastSendUs = std::max(group.lastSendUs, sendUs);
      group.lastArrivalUs = arrivalUs;
      group.lastReportMs = nowMs;
      return std::nullopt;
    }
    std::optional<GroupDeltas> deltas;
    if (previous_) {
      const qint64 sendDelta = group.lastSendUs - previous_->lastSendUs;
      const qint64 arrivalDelta = group.lastArrivalUs - previous_->lastArrivalUs;
      const qint64 reportDeltaUs = (group.lastReportMs - previous_->lastReportMs) * 1000;
      if (arrivalDelta - reportDeltaUs >= kClockJumpUs || arrivalDelta <= -kClockJumpUs) {
        restartWith(sendUs, arrivalUs, nowMs);  // the far end's clock jumped
        return std::nullopt;
      }
      if (arrivalDelta < 0) {
        // The whole group arrived before the one sent earlier: wait for the next one, unless it keeps happening.
        if (++reorderedGroups_ >= kReorderedGroupsBeforeReset) {
          restartWith(sendUs, arrivalUs, nowMs);
        }
        return std::nullopt;
      }
      reorderedGroups_ = 0;
      deltas = GroupDeltas{usToMs(sendDelta), usToMs(arrivalDelta), usToMs(group.lastArrivalUs)};
    }
    previous_ = group;
    current_ = Group{sendUs, sendUs, arrivalUs, arrivalUs, nowMs};
    return deltas;
  }

 private:
  struct Group {
    qint64 firstSendUs = 0;
    qint64 lastSendUs = 0;
    qint64 firstArrivalUs = 0;
    qint64 lastArrivalUs = 0;
    qint64 lastReportMs = 0;  // when feedback on its last packet came, on our clock
  };

  static bool belongsToGroup(const Group& group, qint64 sendUs, qint64 arrivalUs) {
    const qint64 sendDelta = sendUs - group.lastSendUs;
    if (sendDelta == 0) {
      return true;
    }
    const qint64 arrivalDelta = arrivalUs - group.lastArrivalUs;
    const bool burst =
        arrivalDelta - sendDelta < 0 && arrivalDelta <= kBurstDeltaUs && arrivalUs - group.firstArrivalUs < kMaxBurstUs;
    return burst || sendUs - group.firstSendUs <= kGroupLengthUs;
  }

  void restartWith(qint64 sendUs, qint64 arrivalUs, qint64 nowMs) {
    previous_.reset();
    current_ = Group{sendUs, sendUs, arrivalUs, arrivalUs, nowMs};
    reorderedGroups_ = 0;
  }

  std::optional<Group> current_;
  std::optional<Group> previous_;
  int reorderedGroups_ = 0;
};

enum class Usage { Normal, Over, Under };

std::optional<double> slope(const std::deque<std::pair<double, double>>& points) {
  double sumX = 0;
  double sumY = 0;
  for (const auto& [x, y] : points) {
    sumX += x;
    sumY += y;
  }
  const double meanX = sumX / double(points.size());
  const double meanY = sumY / double(points.size());
  double numerator = 0;
  double denominator = 0;
  for (const auto& [x, y] : points) {
    numerator += (x - meanX) * (y - meanY);
    denominator += (x - meanX) * (x - meanX);
  }
  if (denominator == 0) {
    return std::nullopt;
  }
  return numerator / denominator;
}

// Trendline filter and overuse detector with its adaptive threshold.
class OveruseDetector {
 public:
  void add(const GroupDeltas& deltas) {
    numDeltas_ = std::min(numDeltas_ + 1, kMaxDeltaCount);
    accumulatedDelayMs_ += deltas.arrivalDeltaMs - deltas.sendDeltaMs;
    smoothedDelayMs_ = kDelaySmoothing * smoothedDelayMs_ + (1 - kDelaySmoothing) * accumulatedDelayMs_;
    if (!firstArrivalMs_) {
      firstArrivalMs_ = deltas.arrivalMs;
    }
    history_.emplace_back(deltas.arrivalMs - *firstArrivalMs_, smoothedDelayMs_);
    if (history_.size() > kTrendWindow) {
      history_.pop_front();
    }
    if (history_.size() == kTrendWindow) {
      trend_ = slope(history_).value_or(trend_);
    }
    detect(deltas.sendDeltaMs, deltas.arrivalMs);
  }

  Usage usage() const { return usage_; }

 private:
  void detect(double sendDeltaMs, double nowMs) {
    if (numDeltas_ < 2) {
      usage_ = Usage::Normal;
      return;
    }
    const double modified = std::min(numDeltas_, kDeltasForFullGain) * trend_ * kTrendGain;
    if (modified > thresholdMs_) {
      overusingMs_ = overusingMs_ < 0 ? sendDeltaMs / 2 : overusingMs_ + sendDeltaMs;
      ++overuseCount_;
      if (overusingMs_ > kOverusingTimeMs && overuseCount_ > 1 && trend_ >= previousTrend_) {
        overusingMs_ = 0;
        overuseCount_ = 0;
        usage_ = Usage::Over;
      }
    } else {
      overusingMs_ = -1;
      overuseCount_ = 0;
      usage_ = modified < -thresholdMs_ ? Usage::Under : Usage::Normal;
    }
    previousTrend_ = trend_;
    adaptThreshold(modified, nowMs);
  }

  void adaptThreshold(double modified, double nowMs) {
    const double elapsedMs = lastAdaptMs_ ? std::clamp(nowMs - *lastAdaptMs_, 0.0, kMaxThresholdStepMs) : 0.0;
    lastAdaptMs_ = nowMs;
    const double magnitude = std::abs(modified);
    if (magnitude > thresholdMs_ + kMaxAdaptOffsetMs) {
      return;  // a spike (a route change, a pause) says nothing about the usual noise
    }
    const double gain = magnitude < thresholdMs_ ? kThresholdGainDown : kThresholdGainUp;
    thresholdMs_ += gain * (magnitude - thresholdMs_) * elapsedMs;
    thresholdMs_ = std::clamp(thresholdMs_, kMinThresholdMs, kMaxThresholdMs);
  }

  int numDeltas_ = 0;
  double accumulatedDelayMs_ = 0;
  double smoothedDelayMs_ = 0;
  std::optional<double> firstArrivalMs_;
  std::deque<std::pair<double, double>> history_;  // (arrival ms since the first group, smoothed delay ms)
  double trend_ = 0;
  double previousTrend_ = 0;
  double thresholdMs_ = kInitialThresholdMs;
  std::optional<double> lastAdaptMs_;
  double overusingMs_ = -1;
  int overuseCount_ = 0;
  Usage usage_ = Usage::Normal;
};

// What the link carried when we overused it, as a mean with a deviation (kbit/s).
class LinkCapacity {
 public:
  bool known() const { return kbps_.has_value(); }
  double estimateBps() const { return kbps_.value_or(0) * 1000; }
  double upperBoundBps() const {
    return kbps_ ? (*kbps_ + 3 * deviationKbps()) * 1000 : std::numeric_limits<double>::infinity();
  }
  double lowerBoundBps() const { return kbps_ ? std::max(0.0, *kbps_ - 3 * deviationKbps()) * 1000 : 0; }

  void onOveruse(double throughputBps) {
    const double sample = throughputBps / 1000;
    kbps_ = kbps_ ? (1 - kCapacitySmoothing) * *kbps_ + kCapacitySmoothing * sample : sample;
    const double error = *kbps_ - sample;
    variance_ = (1 - kCapacitySmoothing) * variance_ + kCapacitySmoothing * error * error / std::max(*kbps_, 1.0);
    variance_ = std::clamp(variance_, kMinCapacityVariance, kMaxCapacityVariance);
  }
  void reset() { kbps_.reset(); }

 private:
  double deviationKbps() const { return std::sqrt(variance_ * *kbps_); }

  std::optional<double> kbps_;
  double variance_ = kMinCapacityVariance;
};

// Additive-increase multiplicative-decrease control of the delay-based estimate.
class AimdRateControl {
 public:
  AimdRateControl(double startBps, double minBps, double maxBps) : bps_(startBps), minBps_(minBps), maxBps_(maxBps) {}

  double bitrate() const { return bps_; }

  void update(Usage usage, std::optional<double> ackedBps, qint64 nowMs) {
    if (ackedBps) {
      throughputBps_ = ackedBps;
    }
    switch (usage) {
      case Usage::Over:
        if (!lastDecreaseMs_ || nowMs - *lastDecreaseMs_ >= kReductionIntervalMs || nowMs < *lastDecreaseMs_) {
          decrease(nowMs);
        }
        return;
      case Usage::Under:
        state_ = State::Hold;  // our own queue is draining: let it empty before sending more
        // Well after our last decrease, the link may have got faster: climb again soon. Right after one it is only
        // the queue we overfilled draining.
        if (!lastDecreaseMs_ || nowMs - *lastDecreaseMs_ > kOwnDrainMs)
          climbWaitMs_ = kClimbWaitMs;
        return;
      case Usage::Normal:
        if (state_ == State::Hold) {
          state_ = State::Increase;
          lastChangeMs_ = nowMs;
        }
        increase(nowMs);
        return;
    }
  }

 private:
  enum class State { Hold, Increase };

  bool climbing(qint64 nowMs) const {
    return climbToBps_ && bps_ < *climbToBps_ && (!lastDecreaseMs_ || nowMs - *lastDecreaseMs_ > climbWaitMs_);
  }

  void increase(qint64 nowMs) {
    if (throughputBps_ && *throughputBps_ > capacity_.upperBoundBps()) {
      capacity_.reset();  // the link got faster than what we learnt: search again
    }
    // Without a prober nothing else shows that the link got faster again (layers that are off send nothing): what an
    // overuse taught is forgotten after a quiet while, and the search goes on at the multiplicative pace.
    if (capacity_.known() && lastDecreaseMs_ && nowMs - *lastDecreaseMs_ > kForgetCapacityMs) {
      capacity_.reset();
    }
    if (lastDecreaseMs_ && nowMs - *lastDecreaseMs_ > kCalmResetMs) {
      uncappedAfterMs_ = kUncappedAfterMs;
      climbWaitMs_ = kClimbWaitMs;
    }
    if (climbToBps_ && climbSinceMs_ && nowMs - *climbSinceMs_ > kForgetClimbMs) {
      climbToBps_.reset();
    }
    const double elapsedS = std::clamp(double(nowMs - lastChangeMs_.value_or(nowMs)) / 1000.0, 0.0, 1.0);
    lastChangeMs_ = nowMs;
    if (!climbSinceMs_) {
      climbSinceMs_ = nowMs;
    }
    if (climbing(nowMs)) {
      climbed_ = true;
      bps_ = std::clamp(std::min(bps_ * std::pow(kClimbPerSecond, elapsedS), *climbToBps_), minBps_, maxBps_);
      if (bps_ >= *climbToBps_) {
        climbToBps_.reset();  // back where it was: from here on the ordinary pace
        climbed_ = false;
      }
      return;
    }
    const bool searching = lastDecreaseMs_ && nowMs - *lastDecreaseMs_ > uncappedAfterMs_;
    const double limit =
        throughputBps_ && !searching ? kMaxOverAcked * *throughputBps_ + kMaxOverAckedSlackBps : maxBps_;
    if (bps_ >= limit) {
      return;
    }
    double step;
    if (capacity_.known()) {
      // Near the capacity: about one packet more per response time.
      const double frameBits = bps_ / kFrameRate;
      const double packetBits = frameBits / std::max(1.0, std::ceil(frameBits / kPacketBits));
      const double perSecond = std::max(kMinAdditiveBpsPerSecond, packetBits * 1000.0 / kResponseTimeMs);
      step = perSecond * elapsedS;
    } else {
      step = std::max(bps_ * (std::pow(kIncreasePerSecond, elapsedS) - 1), kMinIncreaseBpsPerSecond * elapsedS);
    }
    bps_ = std::clamp(std::min(bps_ + step, limit), minBps_, maxBps_);
  }

  void decrease(qint64 nowMs) {
    if (throughputBps_ && bps_ > kMaxOverAcked * *throughputBps_ + kMaxOverAckedSlackBps)
      uncappedAfterMs_ = std::min(uncappedAfterMs_ * 2, kMostUncappedAfterMs);  // the search overshot
    if (std::exchange(climbed_, false)) {
      // The climb overshot: the link is still narrow.
      climbWaitMs_ = std::min(climbWaitMs_ * 2, climbProven_ ? kMostProvenClimbWaitMs : kMostClimbWaitMs);
    } else if (!climbToBps_ || bps_ > *climbToBps_) {
      climbToBps_ = bps_;  // a rate that held until now: worth climbing back to
      climbProven_ = true;
      climbSinceMs_ = nowMs;
    }
    // Just under what got through, to drain the queue we built; halve while nothing is measured yet. Never more than
    // half at once: encoders of a simple picture send far below the estimate, and one overuse (a burst of a keyframe,
    // a busy machine) would otherwise throw the estimate down to that and turn every upper layer off; a real collapse
    // still brings it down within a few reduction intervals.
    double target = throughputBps_ ? std::max(kBeta * *throughputBps_, bps_ / 2) : bps_ / 2;
    if (target > bps_ && capacity_.known()) {
      target = kBeta * capacity_.estimateBps();
    }
    bps_ = std::clamp(std::min(bps_, target), minBps_, maxBps_);
    if (throughputBps_) {
      if (*throughputBps_ < capacity_.lowerBoundBps()) {
        capacity_.reset();
      }
      capacity_.onOveruse(*throughputBps_);
    }
    state_ = State::Hold;
    lastChangeMs_ = nowMs;
    lastDecreaseMs_ = nowMs;
  }

  double bps_;
  double minBps_;
  double maxBps_;
  State state_ = State::Hold;
  std::optional<qint64> lastChangeMs_;
  std::optional<qint64> lastDecreaseMs_;
  std::optional<double> throughputBps_;
  qint64 uncappedAfterMs_ = kUncappedAfterMs;
  std::optional<double> climbToBps_ = kFirstClimbBps;
  std::optional<qint64> climbSinceMs_;  // when the climb's target was set; unset for the first climb
  qint64 climbWaitMs_ = kClimbWaitMs;
  bool climbProven_ = false;  // the climb's target is a rate the link carried, not the first guess
  bool climbed_ = false;      // the estimate rose by climbing since the last decrease
  LinkCapacity capacity_;
};

// Bitrate the far end received, over a sliding window of its arrival times.
class AckedRate {
 public:
  void add(qint64 arrivalUs, int bytes) {
    if (!packets_.empty() && std::abs(arrivalUs - newestUs_) > kClockJumpUs) {
      packets_.clear();  // the far end's clock jumped (or this one is garbage): measure afresh
      bytes_ = 0;
    }
    if (packets_.empty()) {
      startUs_ = arrivalUs;
      newestUs_ = arrivalUs;
    }
    newestUs_ = std::max(newestUs_, arrivalUs);
    packets_.emplace_back(arrivalUs, bytes);
    bytes_ += bytes;
    while (packets_.front().first <= newestUs_ - kAckedWindowUs) {
      bytes_ -= packets_.front().second;
      packets_.pop_front();
    }
  }

  // Unknown until a whole window has been seen since the last restart.
  std::optional<double> bps() const {
    if (packets_.empty() || newestUs_ - startUs_ < kAckedWindowUs) {
      return std::nullopt;
    }
    return double(bytes_) * 8 * 1e6 / double(kAckedWindowUs);
  }

 private:
  std::deque<std::pair<qint64, int>> packets_;
  qint64 bytes_ = 0;
  qint64 startUs_ = 0;
  qint64 newestUs_ = 0;
};

struct LossBatch {
  int lost = 0;
  int total = 0;
};

// Counts lost and received packets in batches, each packet once: a duplicate is ignored, and a packet first reported
// lost and then received is corrected while its batch is still open.
class LossCounter {
 public:
  LossCounter() { seen_.fill(Seen{-1, false, 0}); }

  // Whether this is news for the delay-based side: the first report of the packet's arrival.
  bool add(qint64 seq, bool received) {
    Seen& slot = seen_[size_t(seq) % kSeenPackets];
    if (slot.seq == seq) {
      if (!received || slot.received) {
        return false;
      }
      slot.received = true;
      if (slot.batch == batch_) {
        --lost_;
        ++received_;
      }
      return true;
    }
    slot = Seen{seq, received, batch_};
    ++(received ? received_ : lost_);
    return received;
  }

  // The open batch once it holds enough packets; then a new batch opens.
  std::optional<LossBatch> takeBatch() {
    const LossBatch batch{lost_, lost_ + received_};
    if (batch.total < kLossBatchPackets) {
      return std::nullopt;
    }
    lost_ = 0;
    received_ = 0;
    ++batch_;
    return batch;
  }

 private:
  struct Seen {
    qint64 seq;
    bool received;
    quint64 batch;
  };
  std::array<Seen, kSeenPackets> seen_;
  quint64 batch_ = 0;
  int lost_ = 0;
  int received_ = 0;
};

// The loss-based bound: it rises while the latest batch was nearly clean, falls on heavy loss and holds between.
class LossBasedControl {
 public:
  explicit LossBasedControl(double startBps) : bps_(startBps) {}

  double bitrate() const { return bps_; }

  // Loss over the batches of the last second (at least the latest one).
  double recentLoss() const {
    int lost = 0;
    int total = 0;
    for (const auto& [ms, batch] : recent_) {
      lost += batch.lost;
      total += batch.total;
    }
    return total > 0 ? double(lost) / total : 0.0;
  }

  // `ackedBps`: what got through lately (0 unknown). A decrease never goes below most of it: the losses of one burst
  // into a full queue are reported over several batches, and each would otherwise cut the bound again, far below
  // what the link carries.
  void onBatch(const LossBatch& batch, qint64 nowMs, double ackedBps) {
    recent_.emplace_back(nowMs, batch);
    while (recent_.size() > 1 && (nowMs - recent_.front().first > kLossWindowMs || nowMs < recent_.front().first)) {
      recent_.pop_front();
    }
    latestLoss_ = double(batch.lost) / batch.total;
    const bool mayDecrease =
        !lastDecreaseMs_ || nowMs - *lastDecreaseMs_ >= kLossDecreaseIntervalMs || nowMs < *lastDecreaseMs_;
    if (latestLoss_ > kHighLoss && mayDecrease) {
      bps_ = std::min(bps_, std::max(bps_ * (1 - 0.5 * latestLoss_), kBeta * ackedBps));
      lastDecreaseMs_ = nowMs;
    }
  }

  // Called for every report that carried packets.
  void onReport(qint64 nowMs) {
    const double elapsedMs = lastReportMs_ ? std::clamp(double(nowMs - *lastReportMs_), 0.0, 1000.0) : 0.0;
    lastReportMs_ = nowMs;
    // Over the last second, not the latest batch alone: one random loss in a batch of 20 reads as 5 %.
    if (recentLoss() < kLowLoss) {
      bps_ *= std::pow(kLossIncrease, elapsedMs / kLossIncreaseStepMs);
    }
  }

  void clamp(double minBps, double maxBps) { bps_ = std::clamp(bps_, minBps, std::max(minBps, maxBps)); }

 private:
  double bps_;
  double latestLoss_ = 0;
  std::deque<std::pair<qint64, LossBatch>> recent_;
  std::optional<qint64> lastReportMs_;
  std::optional<qint64> lastDecreaseMs_;
};

// Unwraps 16-bit transport-wide sequence numbers, each relative to the one before.
class SeqUnwrapper {
 public:
  qint64 unwrap(quint16 seq) {
    last_ = last_ ? *last_ + qint16(quint16(seq - quint16(*last_))) : qint64(seq);
    return *last_;
  }

 private:
  std::optional<qint64> last_;
};

// Tells a received packet whose one-way offset (arrival minus send time) jumped by seconds from the packets before it:
// garbage, unless a few in a row agree on the new offset, which is a clock jump on either side.
class OffsetFilter {
 public:
  bool accept(qint64 offsetUs) {
    if (!reference_ || near(offsetUs, *reference_)) {
      reference_ = offsetUs;
      suspects_ = 0;
      return true;
    }
    suspects_ = suspects_ > 0 && near(offsetUs, suspect_) ? suspects_ + 1 : 1;
    suspect_ = offsetUs;
    if (suspects_ < kJumpConfirmations) {
      return false;
    }
    reference_ = offsetUs;
    suspects_ = 0;
    return true;
  }

 private:
  static constexpr int kJumpConfirmations = 3;
  static bool near(qint64 a, qint64 b) { return std::abs(a - b) <= kClockJumpUs; }

  std::optional<qint64> reference_;
  qint64 suspect_ = 0;
  int suspects_ = 0;
};

bool plausible(const PacketResult& packet) {
  return packet.sizeBytes >= 0 && packet.sizeBytes <= kMaxPacketBytes && packet.sendTimeUs >= 0 &&
         packet.sendTimeUs < kMaxTimeUs && packet.arrivalTimeUs < kMaxTimeUs;
}

}  // namespace

struct BandwidthEstimator::State {
  State(double startBps, double minBps, double maxBps)
      : minBps(minBps), maxBps(maxBps), rate(startBps, minBps, maxBps), lossBased(startBps) {}

  double minBps;
  double maxBps;
  SeqUnwrapper seqs;
  LossCounter losses;
  OffsetFilter offsets;
  PacketGroups groups;
  OveruseDetector detector;
  AimdRateControl rate;
  AckedRate acked;
  std::optional<qint64> lastAckedMs;  // when a report last said a packet arrived
  qint64 nowMs = 0;
  LossBasedControl lossBased;
};

BandwidthEstimator::BandwidthEstimator(int startBps, int minBps, int maxBps) {
  const double low = std::max(0, minBps);
  const double high = std::max<double>(low, maxBps);
  d_ = std::make_unique<State>(std::clamp<double>(startBps, low, high), low, high);
}

BandwidthEstimator::~BandwidthEstimator() = default;

void BandwidthEstimator::onFeedback(const std::vector<PacketResult>& packets, qint64 nowMs) {
  d_->nowMs = nowMs;
  std::vector<PacketResult> arrived;
  arrived.reserve(packets.size());
  bool news = false;
  for (const PacketResult& packet : packets) {
    if (!plausible(packet)) {
      continue;
    }
    news = true;
    const bool received = packet.arrivalTimeUs >= 0;
    if (d_->losses.add(d_->seqs.unwrap(packet.seq), received) &&
        d_->offsets.accept(packet.arrivalTimeUs - packet.sendTimeUs)) {
      arrived.push_back(packet);
    }
  }
  if (const auto batch = d_->losses.takeBatch()) {
    d_->lossBased.onBatch(*batch, nowMs, d_->acked.bps().value_or(0));
  }
  if (news) {
    d_->lossBased.onReport(nowMs);
  }
  if (!arrived.empty()) {
    // The network delivered them in arrival order; sequence numbers break ties of a coarse remote clock.
    std::stable_sort(arrived.begin(), arrived.end(),
                     [](const PacketResult& a, const PacketResult& b) { return a.arrivalTimeUs < b.arrivalTimeUs; });
    for (const PacketResult& packet : arrived) {
      d_->acked.add(packet.arrivalTimeUs, packet.sizeBytes);
      if (const auto deltas = d_->groups.add(packet.sendTimeUs, packet.arrivalTimeUs, nowMs)) {
        d_->detector.add(*deltas);
      }
    }
    d_->lastAckedMs = nowMs;
    d_->rate.update(d_->detector.usage(), d_->acked.bps(), nowMs);
  }
  // The loss-based bound only ever restrains the delay-based estimate.
  d_->lossBased.clamp(d_->minBps, d_->rate.bitrate());
}

int BandwidthEstimator::estimate() const {
  return int(std::clamp(std::min(d_->rate.bitrate(), d_->lossBased.bitrate()), d_->minBps, d_->maxBps));
}

int BandwidthEstimator::ackedBitrate() const {
  const bool fresh = d_->lastAckedMs && d_->nowMs - *d_->lastAckedMs <= kAckedStaleMs;
  return fresh ? int(d_->acked.bps().value_or(0)) : 0;
}

double BandwidthEstimator::lossFraction() const {
  return d_->lossBased.recentLoss();
}

}  // namespace zelvaro::media::gst
