#include "audio_playout_timeline.h"

#include <algorithm>
#include <vector>

namespace zelvaro::media::gst {

namespace {

constexpr qint64 kMs = 1000000;
// How far back arrivals are judged: long enough for a fair share of late packets, short enough to follow a link.
constexpr GstClockTime kWindow = 5 * GST_SECOND;
constexpr std::size_t kMostSamples = 1000;
// The share of packets the delay waits for, and what it adds beyond them for the decoder's own pace. Nearly all: a
// packet after a loss comes as late as the jitter buffer waited for the lost one, and one not waited for is lost too.
constexpr double kCovered = 0.99;
constexpr qint64 kMargin = 10 * kMs;
constexpr qint64 kLeastDelay = 10 * kMs;
constexpr qint64 kMostDelay = 300 * kMs;
// Before anything is known of the link.
constexpr qint64 kFirstDelay = 40 * kMs;
// Raised at once when short (a raise is a short gap, waiting is a gap per late packet); lowered only after the lower
// delay was enough for a while, in steps of half the excess a second (each step skips that much audio). Steps are at
// least what the mixer takes for a move rather than jitter of its input.
constexpr qint64 kRaiseStep = 20 * kMs;
constexpr qint64 kLowerStep = 20 * kMs;
constexpr GstClockTime kLowerAfter = 2 * GST_SECOND;
constexpr GstClockTime kLowerEvery = GST_SECOND;
// A media time this far from what came before is a new stream (a restarted sender), not jitter.
constexpr qint64 kRestartJump = 2000 * kMs;

}  // namespace

AudioPlayoutTimeline::AudioPlayoutTimeline(int clockRate) : clockRate_(clockRate > 0 ? clockRate : 48000) {}

GstClockTime AudioPlayoutTimeline::onPacket(quint32 rtpTime, GstClockTime arrival) {
  if (!GST_CLOCK_TIME_IS_VALID(arrival))
    return GST_CLOCK_TIME_NONE;
  if (lastRtpTime_)
    rtpTime_ += qint32(rtpTime - *lastRtpTime_);
  lastRtpTime_ = rtpTime;
  qint64 media = rtpTime_ * 1000000000 / clockRate_;
  if (!window_.empty() && std::abs(qint64(arrival) - media - quickestTransit()) > kRestartJump) {
    restart();
    media = 0;
  }
  const qint64 transit = qint64(arrival) - media;
  forgetBefore(arrival);
  window_.push_back({arrival, transit});

  const qint64 quickest = quickestTransit();
  const qint64 wanted = quickest + wantedDelay(quickest);
  if (!offset_)
    offset_ = std::max(wanted, quickest + kFirstDelay);
  // Far above the most delay (the quickest transit fell a long way: packets held up by an outage left the window):
  // back to what the link needs at once.
  if (*offset_ - quickest > kMostDelay) {
    offset_ = wanted;
    lowerSince_ = GST_CLOCK_TIME_NONE;
  } else if (wanted > *offset_) {
    offset_ = std::max(wanted, std::min(*offset_ + kRaiseStep, quickest + kMostDelay));
    lowerSince_ = GST_CLOCK_TIME_NONE;
  } else if (wanted >= *offset_ - kLowerStep) {
    lowerSince_ = GST_CLOCK_TIME_NONE;
  } else if (!GST_CLOCK_TIME_IS_VALID(lowerSince_)) {
    lowerSince_ = arrival;
  } else if (arrival - lowerSince_ >= kLowerAfter && arrival - lastLowered_ >= kLowerEvery) {
    *offset_ = std::max(wanted, *offset_ - std::max(kLowerStep, (*offset_ - wanted) / 2));
    lastLowered_ = arrival;
  }
  const qint64 playout = media + *offset_;
  return playout > 0 ? GstClockTime(playout) : 0;
}

std::chrono::milliseconds AudioPlayoutTimeline::jitterDelay() const {
  if (!offset_ || window_.empty())
    return std::chrono::milliseconds(kFirstDelay / kMs);
  return std::chrono::milliseconds((*offset_ - quickestTransit()) / kMs);
}

void AudioPlayoutTimeline::restart() {
  window_.clear();
  offset_.reset();
  rtpTime_ = 0;
  lowerSince_ = GST_CLOCK_TIME_NONE;
}

void AudioPlayoutTimeline::forgetBefore(GstClockTime arrival) {
  while (!window_.empty() && (window_.size() >= kMostSamples || window_.front().arrival + kWindow < arrival))
    window_.pop_front();
}

qint64 AudioPlayoutTimeline::quickestTransit() const {
  return std::min_element(window_.begin(), window_.end(),
                          [](const Sample& a, const Sample& b) { return a.transit < b.transit; })
      ->transit;
}

qint64 AudioPlayoutTimeline::wantedDelay(qint64 quickest) const {
  std::vector<qint64> late;
  late.reserve(window_.size());
  for (const Sample& sample : window_)
    late.push_back(sample.transit - quickest);
  const auto at = late.begin() + std::ptrdiff_t(double(late.size() - 1) * kCovered);
  std::nth_element(late.begin(), at, late.end());
  return std::clamp(*at + kMargin, kLeastDelay, kMostDelay);
}

}  // namespace zelvaro::media::gst
