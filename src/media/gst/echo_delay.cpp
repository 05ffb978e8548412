/*
 * Estimates the speaker-to-microphone delay by cross-correlation with the phase transform. played
 * and captured reduce 48 kHz input into two 16 kHz ring timelines indexed by absolute sample
 * number. estimate takes the latest captured window and correlates it with the played signal
 * reaching back up to kMaxLag earlier. It then turns the position of the correlation peak into a
 * clock time.
 */
#include "echo_delay.h"

#include <gst/fft/gstfftf32.h>

#include <cmath>

namespace zelvaro::media::gst {

namespace {

constexpr long long kWindow = 8192;  // captured samples compared: half a second
constexpr long long kMaxLag = EchoDelayEstimator::kRate / 2;
// kWindow plus kMaxLag is 8192 + 8000 = 16192, which fits in 16384. The zero padding keeps the
// circular correlation from wrapping one lag onto another.
constexpr int kFftLength = 16384;  // at least kWindow + kMaxLag: no lag wraps around
// At 16 kHz this is about two seconds, more than the 16192 samples that estimate reads back.
constexpr size_t kRing = 32768;
// What counts as hearing the far end: its power over the window compared (full scale 1), and the peak's height
// against the correlation's spread over all lags.
constexpr double kFarPower = 1e-5;
constexpr double kCapturedPower = 1e-8;
constexpr double kPeakClarity = 8;

}  // namespace

struct EchoDelayEstimator::Fft {
  GstFFTF32* forward = gst_fft_f32_new(kFftLength, FALSE);
  GstFFTF32* inverse = gst_fft_f32_new(kFftLength, TRUE);
  std::vector<float> time = std::vector<float>(kFftLength);
  std::vector<GstFFTF32Complex> played = std::vector<GstFFTF32Complex>(kFftLength / 2 + 1);
  std::vector<GstFFTF32Complex> captured = std::vector<GstFFTF32Complex>(kFftLength / 2 + 1);
  ~Fft() {
    gst_fft_f32_free(forward);
    gst_fft_f32_free(inverse);
  }
};

EchoDelayEstimator::EchoDelayEstimator() : fft_(std::make_unique<Fft>()) {
  played_.samples.assign(kRing, 0);
  captured_.samples.assign(kRing, 0);
}

EchoDelayEstimator::~EchoDelayEstimator() = default;

void EchoDelayEstimator::Timeline::write(const gint16* data, size_t count, GstClockTime at) {
  // Three 48 kHz samples averaged into one at 16 kHz: a coarse low-pass, the same on both sides.
  const auto first = static_cast<long long>(gst_util_uint64_scale_round(at, 48000, GST_SECOND));
  for (size_t i = 0; i < count; ++i) {
    const long long index = (first + static_cast<long long>(i)) / 3;
    // Moving forward zeroes every slot from the old latest to the new index, at most one full
    // ring. This keeps values from a lap earlier from mixing into new samples.
    if (index > latest) {
      for (long long cleared = std::max(latest + 1, index - static_cast<long long>(kRing) + 1); cleared <= index;
           ++cleared)
        samples[static_cast<size_t>(cleared) % kRing] = 0;
      latest = index;
    }
    // Samples older than the ring's reach are dropped instead of landing on newer ones.
    if (index > latest - static_cast<long long>(kRing))
      samples[static_cast<size_t>(index) % kRing] += float(data[i]) / 32768.0f / 3.0f;
  }
}

float EchoDelayEstimator::Timeline::at(long long index) const {
  // Indices never written, or already overwritten, read as silence.
  if (index < 0 || index > latest || index <= latest - static_cast<long long>(kRing))
    return 0;
  return samples[static_cast<size_t>(index) % kRing];
}

void EchoDelayEstimator::played(const gint16* samples, size_t count, GstClockTime at) {
  played_.write(samples, count, at);
}

void EchoDelayEstimator::captured(const gint16* samples, size_t count, GstClockTime at) {
  captured_.write(samples, count, at);
}

std::optional<GstClockTime> EchoDelayEstimator::estimate() {
  // A full window must have been captured, and something must have been played.
  if (captured_.latest < kWindow || played_.latest < 0)
    return std::nullopt;
  const long long start = captured_.latest - kWindow + 1;
  double farPower = 0;
  double capturedPower = 0;
  for (long long i = 0; i < kFftLength; ++i) {
    // The played copy starts kMaxLag before the window and runs to its end, so it covers every
    // delay from 0 to kMaxLag.
    const float far = i < kWindow + kMaxLag ? played_.at(start - kMaxLag + i) : 0.0f;
    farPower += double(far) * far / double(kWindow + kMaxLag);
    fft_->time[size_t(i)] = far;
  }
  gst_fft_f32_fft(fft_->forward, fft_->time.data(), fft_->played.data());
  for (long long i = 0; i < kFftLength; ++i) {
    const float heard = i < kWindow ? captured_.at(start + i) : 0.0f;
    capturedPower += double(heard) * heard / double(kWindow);
    fft_->time[size_t(i)] = heard;
  }
  if (farPower < kFarPower || capturedPower < kCapturedPower)
    return std::nullopt;
  gst_fft_f32_fft(fft_->forward, fft_->time.data(), fft_->captured.data());
  // The cross-spectrum with its magnitudes taken out: every frequency counts alike, so the peak is sharp.
  for (size_t k = 0; k < fft_->played.size(); ++k) {
    const GstFFTF32Complex& p = fft_->played[k];
    const GstFFTF32Complex& c = fft_->captured[k];
    const float re = c.r * p.r + c.i * p.i;
    const float im = c.r * p.i - c.i * p.r;
    // The tiny offset keeps a silent frequency bin from dividing by zero.
    const float magnitude = std::sqrt(re * re + im * im) + 1e-12f;
    fft_->played[k] = {re / magnitude, im / magnitude};
  }
  gst_fft_f32_inverse_fft(fft_->inverse, fft_->played.data(), fft_->time.data());
  long long best = 0;
  double spread = 0;
  // Shift n pairs captured sample j with played sample j + n, so an echo delayed by d samples
  // peaks at n = kMaxLag - d. A 100 ms delay (1600 samples) peaks at 6400.
  for (long long shift = 0; shift <= kMaxLag; ++shift) {
    const float value = fft_->time[size_t(shift)];
    spread += double(value) * value / double(kMaxLag + 1);
    if (value > fft_->time[size_t(best)])
      best = shift;
  }
  // The peak must stand at least kPeakClarity times above the root mean square over all candidate
  // lags; otherwise no estimate is given.
  if (fft_->time[size_t(best)] < kPeakClarity * std::sqrt(spread))
    return std::nullopt;
  return gst_util_uint64_scale(static_cast<guint64>(kMaxLag - best), GST_SECOND, kRate);
}

}  // namespace zelvaro::media::gst
