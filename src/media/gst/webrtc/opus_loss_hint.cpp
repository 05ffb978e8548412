#include "opus_loss_hint.h"

#include <algorithm>
#include <cmath>

namespace zelvaro::media::gst {

namespace {

// Below this, loss is noise and FEC is off.
constexpr double kNoLoss = 0.005;
// Planned for twice the loss (losses come in bursts), at least 5 % and at most 30 %.
constexpr int kLeastPercent = 5;
constexpr int kMostPercent = 30;
constexpr qint64 kLowerAfterMs = 10000;

int wanted(double lossFraction) {
  if (!(lossFraction >= kNoLoss))
    return 0;
  return std::clamp(int(std::ceil(lossFraction * 200)), kLeastPercent, kMostPercent);
}

}  // namespace

std::optional<int> OpusLossHint::update(double lossFraction, qint64 nowMs) {
  const int want = wanted(std::min(lossFraction, 1.0));
  if (want >= percent_) {
    lowerSinceMs_.reset();
    if (want == percent_)
      return std::nullopt;
    percent_ = want;
    return percent_;
  }
  if (!lowerSinceMs_ || nowMs < *lowerSinceMs_) {
    lowerSinceMs_ = nowMs;
    lowerTo_ = want;
  }
  lowerTo_ = std::max(lowerTo_, want);
  if (nowMs - *lowerSinceMs_ < kLowerAfterMs)
    return std::nullopt;
  lowerSinceMs_.reset();
  percent_ = lowerTo_;
  return percent_;
}

}  // namespace zelvaro::media::gst
