/*
 * Schedules packets by advancing a budget clock at the pacing rate.
 */
#include "pacing_budget.h"

#include <algorithm>

namespace zelvaro::media::gst {

qint64 PacingBudget::book(int bytes, qint64 nowUs) {
  if (bps_ <= 0)
    return nowUs;
  // Caps saved-up idle time at burstUs.
  const qint64 start = std::max(nextUs_, nowUs - burstUs_);
  nextUs_ = start + qint64(std::max(0, bytes)) * 8 * 1'000'000 / bps_;
  return std::max(start, nowUs);
}

}  // namespace zelvaro::media::gst
