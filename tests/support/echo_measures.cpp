#include "echo_measures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "speech.h"

namespace zelvaro::test {

namespace {

constexpr size_t kFrame = kSpeechRate / 100;
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
// The far end's first 2 s are the canceller's to learn in.
constexpr size_t kLearningFrames = 200;
// Half a second, moved on 100 ms at a time; one with under 15 frames of far-end speech alone is not judged.
constexpr size_t kWindow = 50;
constexpr size_t kWindowStep = 10;
constexpr size_t kWindowMinFrames = 15;
constexpr double kConvergedDb = 20;
// The noise suppressor's first second is its to learn the noise in.
constexpr size_t kNoiseLearningFrames = 100;

std::vector<double> framePowers(const std::vector<float>& samples, size_t frames) {
  std::vector<double> powers(frames, 0);
  for (size_t k = 0; k < frames; ++k)
    for (size_t i = k * kFrame; i < (k + 1) * kFrame && i < samples.size(); ++i)
      powers[k] += double(samples[i]) * samples[i] / kFrame;
  return powers;
}

// A part's activity, frame by frame.
struct Activity {
  std::vector<double> power;
  double talking = 0;  // thresholds
  double silent = 0;
  bool on(size_t k) const { return talking > 0 && power[k] > talking; }
  bool off(size_t k) const { return power[k] <= silent; }
};

Activity activity(const std::vector<float>& samples, size_t frames) {
  Activity part{framePowers(samples, frames)};
  std::vector<double> sorted;
  for (const double p : part.power)
    if (p > 0)
      sorted.push_back(p);
  if (sorted.empty())
    return part;
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  double level = 0;
  const size_t half = std::max<size_t>(1, sorted.size() / 2);
  for (size_t i = 0; i < half; ++i)
    level += sorted[i] / double(half);
  part.talking = level * 1e-3;
  part.silent = level * 1e-5;
  return part;
}

double db(double ratio) {
  return ratio > 0 ? 10 * std::log10(ratio) : kNone;
}

// The near end's gain through the processing over `frames`, `lag` samples late: out projected onto it, so the echo's
// residue (unrelated to the near end) does not count.
double nearGain(const LoopRecording& r, const std::vector<size_t>& frames, size_t lag) {
  double cross = 0;
  double own = 0;
  for (const size_t k : frames)
    for (size_t i = k * kFrame; i < (k + 1) * kFrame && i + lag < r.out.size(); ++i) {
      cross += double(r.out[i + lag]) * r.near[i];
      own += double(r.near[i]) * r.near[i];
    }
  return own > 0 ? cross / own : kNone;
}

// The processing's own delay (its filter banks' and block's), up to 30 ms: where the near end alone comes out most
// alike, looked for coarsely, then to the sample.
size_t processingLag(const LoopRecording& r, const std::vector<size_t>& nearAlone) {
  const std::vector<size_t> some(nearAlone.begin(), nearAlone.begin() + std::min<size_t>(nearAlone.size(), 100));
  constexpr size_t kLongest = 3 * kFrame;
  constexpr size_t kStep = 8;
  size_t best = 0;
  double bestGain = 0;
  const auto consider = [&](size_t lag) {
    const double gain = nearGain(r, some, lag);
    if (gain > bestGain) {
      bestGain = gain;
      best = lag;
    }
  };
  for (size_t lag = 0; lag <= kLongest; lag += kStep)
    consider(lag);
  const size_t coarse = best;
  for (size_t lag = coarse > kStep ? coarse - kStep : 0; lag <= coarse + kStep; ++lag)
    consider(lag);
  return best;
}

}  // namespace

EchoFigures measureEcho(const LoopRecording& r) {
  const size_t frames = std::min({r.echo.size(), r.near.size(), r.noise.size(), r.out.size()}) / kFrame;
  const Activity echo = activity(r.echo, frames);
  const Activity near = activity(r.near, frames);
  const Activity noise = activity(r.noise, frames);
  const std::vector<double> out = framePowers(r.out, frames);

  // The far end alone is judged only before the near end first talks: in the near end's pauses the canceller is
  // still in its double-talk state.
  size_t nearFirst = 0;
  while (nearFirst < frames && !near.on(nearFirst))
    ++nearFirst;
  std::vector<size_t> farAlone, bothTalk, nearAlone, noiseAlone;
  for (size_t k = 0; k < frames; ++k) {
    if (echo.on(k) && near.off(k) && noise.off(k) && k < nearFirst)
      farAlone.push_back(k);
    if (echo.on(k) && near.on(k) && noise.off(k))
      bothTalk.push_back(k);
    if (near.on(k) && echo.off(k) && noise.off(k))
      nearAlone.push_back(k);
    if (noise.on(k) && echo.off(k) && near.off(k))
      noiseAlone.push_back(k);
  }

  EchoFigures figures{kNone, kNone, kNone, kNone, kNone};
  if (!farAlone.empty()) {
    const size_t onset = farAlone.front();
    double echoSum = 0;
    double learnedEcho = 0;
    double learnedOut = 0;
    for (const size_t k : farAlone) {
      echoSum += echo.power[k];
      if (k >= onset + kLearningFrames) {
        learnedEcho += echo.power[k];
        learnedOut += out[k];
      }
    }
    figures.echoDbfs = db(echoSum / double(farAlone.size()));
    figures.erleDb = db(learnedEcho / learnedOut);
    // Windows over the far end's speech alone, the last one judged first: convergence is where the run of good ones
    // that reaches the end begins.
    std::vector<size_t> ends;
    std::vector<bool> good;
    for (size_t start = onset; start + kWindow <= farAlone.back() + 1; start += kWindowStep) {
      double e = 0, o = 0;
      size_t count = 0;
      for (const size_t k : farAlone)
        if (k >= start && k < start + kWindow) {
          e += echo.power[k];
          o += out[k];
          ++count;
        }
      if (count < kWindowMinFrames)
        continue;
      ends.push_back(start + kWindow - onset);
      good.push_back(db(e / o) >= kConvergedDb);
    }
    size_t first = good.size();
    while (first > 0 && good[first - 1])
      --first;
    if (first < good.size())
      figures.convergenceSeconds = double(ends[first]) / 100;
  }
  if (!bothTalk.empty() && !nearAlone.empty()) {
    const size_t lag = processingLag(r, nearAlone);
    figures.nearKeptDb = 2 * db(nearGain(r, bothTalk, lag) / nearGain(r, nearAlone, lag));
  }
  if (noiseAlone.size() > kNoiseLearningFrames) {
    double in = 0, left = 0;
    for (size_t i = kNoiseLearningFrames; i < noiseAlone.size(); ++i) {
      in += noise.power[noiseAlone[i]];
      left += out[noiseAlone[i]];
    }
    figures.noiseReductionDb = db(in / left);
  }
  return figures;
}

}  // namespace zelvaro::test
