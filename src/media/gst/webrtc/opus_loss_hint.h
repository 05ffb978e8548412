#pragma once

#include <QtGlobal>
#include <optional>

namespace zelvaro::media::gst {

// The loss rate the Opus encoder plans its in-band FEC for (its "packet-loss-percentage"), from the server's receiver
// reports: FEC costs bits the voice could use, so a clean uplink sends none and a lossy one enough for its losses.
// Raised at once; lowered only after the reports stayed lower for a while, since one clean second proves little.
class OpusLossHint {
 public:
  // Before any report.
  static constexpr int kStartPercent = 10;

  // A reported loss fraction (0–1) at `nowMs`: the percentage to set, or nothing when it stays.
  std::optional<int> update(double lossFraction, qint64 nowMs);
  int percent() const { return percent_; }

 private:
  int percent_ = kStartPercent;
  std::optional<qint64> lowerSinceMs_;
  int lowerTo_ = 0;  // the most wanted since then
};

}  // namespace zelvaro::media::gst
