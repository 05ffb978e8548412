#pragma once

#include <QtGlobal>

namespace zelvaro::media::gst {

// When each packet of a stream may leave so that the stream never runs faster than its pacing rate, with up to
// `burstUs` of unused time saved up (a quiet stream sends its next few packets at once). Times are microseconds on
// the caller's clock; a rate of 0 leaves packets unpaced.
class PacingBudget {
 public:
  explicit PacingBudget(qint64 burstUs) : burstUs_(burstUs) {}

  void setRate(int bps) { bps_ = qMax(0, bps); }
  int rate() const { return bps_; }
  // Books a packet of `bytes` that is ready at nowUs and returns when it may leave (never before nowUs).
  qint64 book(int bytes, qint64 nowUs);

 private:
  qint64 burstUs_;
  int bps_ = 0;
  qint64 nextUs_ = 0;  // when the budget is spent up to
};

}  // namespace zelvaro::media::gst
