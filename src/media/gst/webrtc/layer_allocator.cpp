#include "layer_allocator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace zelvaro::media::gst {

namespace {

// A step up needs the estimate 20 % above its need for 1 s; the gap between that and the need itself (where the
// step is dropped) is the hysteresis. The hold lets an overuse caused by the step below show first (the estimate
// reacts within a few hundred milliseconds), and is short enough that a link that came back carries the full picture
// again within seconds.
constexpr double kUpMargin = 1.2;
constexpr qint64 kUpHoldMs = 1000;
// A step dropped within this long of being taken was a probe the link refused (the estimate, which no padding
// probes, runs ahead of what got through, so it covers a layer the link cannot carry): each refusal makes that step's
// next hold four times as long, up to about a minute, since every try floods the bottleneck and makes the server
// move receivers onto a layer that dies a moment later. A step that held this long is proven: its hold is short again,
// and for a while after it is dropped its refusals cost nothing, so the picture the link carried comes back within
// seconds of the link.
constexpr qint64 kRefusedWithinMs = 5000;
constexpr qint64 kRefusedHoldFactor = 4;
constexpr qint64 kMostUpHoldMs = 64000;
constexpr qint64 kProvenForMs = 20000;
constexpr qint64 kRunning = std::numeric_limits<qint64>::max();  // proven until: while the level runs
constexpr qint64 kNeverProven = std::numeric_limits<qint64>::min();
// A target that rose by less than this is not worth reconfiguring an encoder for; any fall is (we would overshoot).
constexpr double kRetargetRise = 0.05;
// The screen's frame rates below its full one, then its scales at the lowest frame rate. Its bitrate range follows
// the frame rate and the pixel count.
constexpr int kScreenFrameRates[] = {15, 5};
constexpr double kScreenScales[] = {1.5, 2.0};

std::vector<LayerRange> sane(std::vector<LayerRange> layers) {
  for (LayerRange& layer : layers) {
    layer.minBps = std::max(0, layer.minBps);
    layer.maxBps = std::max(layer.minBps, layer.maxBps);
  }
  return layers;
}

// Raises target towards its maximum with what is left.
void fill(int& target, int maxBps, qint64& leftBps) {
  const qint64 add = std::clamp<qint64>(leftBps, 0, maxBps - target);
  target += int(add);
  leftBps -= add;
}

bool sameShape(const AllocationPlan& a, const AllocationPlan& b) {
  const auto shape = [](const SourcePlan& plan) { return std::tie(plan.active, plan.maxFrameRate, plan.scaleDown); };
  if (a.screen.has_value() != b.screen.has_value() || (a.screen && shape(*a.screen) != shape(*b.screen))) {
    return false;
  }
  return shape(a.camera) == shape(b.camera);
}

bool targetsMoved(const SourcePlan& before, const SourcePlan& after) {
  for (size_t i = 0; i < before.targetBps.size(); ++i) {
    const int was = before.targetBps[i];
    const int is = after.targetBps[i];
    if (is < was || is > was + kRetargetRise * was) {
      return true;
    }
  }
  return false;
}

}  // namespace

LayerAllocator::LayerAllocator(AllocatorConfig config) {
  reconfigure(std::move(config));
}

void LayerAllocator::reconfigure(AllocatorConfig config) {
  config_ = std::move(config);
  config_.audioReserveBps = std::max(0, config_.audioReserveBps);
  config_.camera = sane(std::move(config_.camera));

  screenSteps_.clear();
  if (config_.screen) {
    const ScreenRange& screen = *config_.screen;
    const int fullRate = std::max(1, screen.frameRate);
    const LayerRange range = sane({LayerRange{screen.minBps, screen.maxBps}}).front();
    const auto addStep = [&](int frameRate, double scaleDown) {
      const double share = double(frameRate) / fullRate / (scaleDown * scaleDown);
      screenSteps_.push_back(
          {frameRate, scaleDown, {int(std::lround(range.minBps * share)), int(std::lround(range.maxBps * share))}});
    };
    addStep(fullRate, 1.0);
    for (int frameRate : kScreenFrameRates) {
      if (frameRate < fullRate) {
        addStep(frameRate, 1.0);
      }
    }
    const int lowestRate = screenSteps_.back().frameRate;
    for (double scaleDown : kScreenScales) {
      addStep(lowestRate, scaleDown);
    }
  }

  // The least we send: the camera's lowest layer and the screen's lowest step. Then the screen climbs its steps, then
  // the camera adds its layers.
  levels_.clear();
  const int baseLayers = config_.camera.empty() ? 0 : 1;
  const int screenSteps = int(screenSteps_.size());
  levels_.push_back({baseLayers, screenSteps - 1});
  for (int step = screenSteps - 2; step >= 0; --step) {
    levels_.push_back({baseLayers, step});
  }
  for (int layers = baseLayers + 1; layers <= int(config_.camera.size()); ++layers) {
    levels_.push_back({layers, screenSteps > 0 ? 0 : -1});
  }
  level_.reset();
  coveredSinceMs_.reset();
  steppedUpMs_.reset();
  upHoldMs_.assign(levels_.size(), kUpHoldMs);
  provenUntilMs_.assign(levels_.size(), kNeverProven);
}

const AllocationPlan& LayerAllocator::update(int estimateBps, qint64 nowMs) {
  estimateBps = std::max(0, estimateBps);
  chooseLevel(estimateBps, nowMs);
  publish(planFor(estimateBps));
  return plan_;
}

int LayerAllocator::need(const Level& level) const {
  // The camera's layers below its top one at their maximum, its top one at its minimum (how they are filled).
  qint64 bps = config_.audioReserveBps;
  for (int i = 0; i < level.cameraLayers; ++i) {
    bps += i + 1 < level.cameraLayers ? config_.camera[i].maxBps : config_.camera[i].minBps;
  }
  if (level.screenStep >= 0) {
    bps += screenSteps_[level.screenStep].range.minBps;
  }
  return int(std::min<qint64>(bps, std::numeric_limits<int>::max()));
}

void LayerAllocator::chooseLevel(int estimateBps, qint64 nowMs) {
  const auto covers = [&](size_t level) { return estimateBps >= kUpMargin * need(levels_[level]); };
  if (!level_) {
    // Nothing runs yet, so there is nothing to flap: start with all the estimate covers, taken as carried.
    level_ = 0;
    while (*level_ + 1 < levels_.size() && covers(*level_ + 1)) {
      ++*level_;
      provenUntilMs_[*level_] = kRunning;
    }
    return;
  }
  const bool fresh = steppedUpMs_ && nowMs >= *steppedUpMs_ && nowMs - *steppedUpMs_ < kRefusedWithinMs;
  if (steppedUpMs_ && !fresh) {
    // Held: this level and every one below it run on a link that carries them.
    for (size_t level = 1; level <= *level_; ++level) {
      upHoldMs_[level] = kUpHoldMs;
      provenUntilMs_[level] = kRunning;
    }
    steppedUpMs_.reset();
  }
  if (*level_ > 0 && estimateBps < need(levels_[*level_])) {
    if (fresh && nowMs >= provenUntilMs_[*level_])
      upHoldMs_[*level_] = std::min(upHoldMs_[*level_] * kRefusedHoldFactor, kMostUpHoldMs);
    steppedUpMs_.reset();
    coveredSinceMs_.reset();
    while (*level_ > 0 && estimateBps < need(levels_[*level_])) {
      if (provenUntilMs_[*level_] == kRunning)
        provenUntilMs_[*level_] = nowMs + kProvenForMs;
      --*level_;
    }
  }
  if (*level_ + 1 >= levels_.size() || !covers(*level_ + 1)) {
    coveredSinceMs_.reset();
  } else if (!coveredSinceMs_ || nowMs < *coveredSinceMs_) {
    coveredSinceMs_ = nowMs;
  } else if (nowMs - *coveredSinceMs_ >= upHoldMs_[*level_ + 1]) {
    ++*level_;
    steppedUpMs_ = nowMs;
    coveredSinceMs_ = nowMs;  // the next step up is held for its own time
  }
}

AllocationPlan LayerAllocator::planFor(int estimateBps) const {
  const Level& level = levels_[*level_];
  AllocationPlan plan;
  const size_t layers = config_.camera.size();
  plan.camera.active.assign(layers, false);
  plan.camera.targetBps.assign(layers, 0);
  for (int i = 0; i < level.cameraLayers; ++i) {
    plan.camera.active[i] = true;
    plan.camera.targetBps[i] = config_.camera[i].minBps;
  }
  qint64 leftBps = qint64(estimateBps) - config_.audioReserveBps;
  for (int target : plan.camera.targetBps) {
    leftBps -= target;
  }
  const Step* step = level.screenStep >= 0 ? &screenSteps_[level.screenStep] : nullptr;
  if (step) {
    plan.screen = SourcePlan{{true}, {step->range.minBps}, step->frameRate, step->scaleDown};
    leftBps -= step->range.minBps;
  }
  // Every running layer has its minimum; what is left goes to the camera's lower layers, the screen, then the
  // camera's top layer, each up to its maximum.
  const int top = level.cameraLayers - 1;
  for (int i = 0; i < top; ++i) {
    fill(plan.camera.targetBps[i], config_.camera[i].maxBps, leftBps);
  }
  if (step) {
    fill(plan.screen->targetBps.front(), step->range.maxBps, leftBps);
  }
  if (top >= 0) {
    fill(plan.camera.targetBps[top], config_.camera[top].maxBps, leftBps);
  }
  return plan;
}

void LayerAllocator::publish(AllocationPlan plan) {
  const bool changed = !sameShape(plan, plan_) || targetsMoved(plan_.camera, plan.camera) ||
                       (plan.screen && targetsMoved(*plan_.screen, *plan.screen));
  if (changed) {
    plan_ = std::move(plan);
  }
  plan_.changed = changed;
}

}  // namespace zelvaro::media::gst
