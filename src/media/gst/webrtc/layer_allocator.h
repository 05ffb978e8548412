#pragma once

#include <QtGlobal>
#include <optional>
#include <vector>

namespace zelvaro::media::gst {

// The bitrates an encoder is useful between.
struct LayerRange {
  int minBps = 0;
  int maxBps = 0;
};

// A shared screen: one layer, its range at full frame rate and full size.
struct ScreenRange {
  int minBps = 0;
  int maxBps = 0;
  int frameRate = 15;
};

// What the send transport carries.
struct AllocatorConfig {
  int audioReserveBps = 0;            // taken off the top: audio never yields
  std::vector<LayerRange> camera;     // simulcast layers, lowest first; empty while there is no camera
  std::optional<ScreenRange> screen;  // while a screen is shared
};

// What one video source sends.
struct SourcePlan {
  std::vector<bool> active;    // per layer, as configured
  std::vector<int> targetBps;  // per layer: the encoder's target, 0 when off
  int maxFrameRate = 0;        // the screen's frames per second; 0 for the camera (as captured)
  double scaleDown = 1.0;      // the screen's width and height are divided by this

  bool operator==(const SourcePlan&) const = default;
};

struct AllocationPlan {
  SourcePlan camera;
  std::optional<SourcePlan> screen;
  bool changed = false;  // differs from the plan the previous update() returned: the encoders need touching
};

// Spends a bandwidth estimate on the video sources. The camera drops its top layer first, then the middle one; its
// lowest layer always runs, at its minimum if nothing fits. The screen gives up frame rate (full, 15, 5 frames per
// second) before resolution (scaled down 1.5, then 2) and keeps its lowest step. A shared screen outranks the
// camera's upper layers. Anything is turned off at once when the estimate no longer covers it, and turned back on only
// after the estimate has covered it with a margin for a hold time, one step at a time, so a wobbling estimate cannot
// make it flap; a step the link refused soon after it was taken waits longer the next time.
class LayerAllocator {
 public:
  explicit LayerAllocator(AllocatorConfig config);

  // Sources came or went: the next update starts from what its estimate covers.
  void reconfigure(AllocatorConfig config);

  const AllocationPlan& update(int estimateBps, qint64 nowMs);

 private:
  struct Step {
    int frameRate;
    double scaleDown;
    LayerRange range;
  };
  struct Level {
    int cameraLayers;
    int screenStep;  // index into screenSteps_ (0 is the best); -1 without a screen
  };

  int need(const Level& level) const;  // bits per second that run the level's lowest acceptable form
  void chooseLevel(int estimateBps, qint64 nowMs);
  AllocationPlan planFor(int estimateBps) const;
  void publish(AllocationPlan plan);

  AllocatorConfig config_;
  std::vector<Step> screenSteps_;
  std::vector<Level> levels_;  // from the least to the most we send
  std::optional<size_t> level_;
  std::optional<qint64> coveredSinceMs_;  // since when the estimate has covered the level above
  std::optional<qint64> steppedUpMs_;     // when the current level was stepped up to, until it is proven
  std::vector<qint64> upHoldMs_;          // per level: how long the estimate must cover it before it is taken
  // Per level: until when its refusals cost nothing, proven by running (the greatest time while it still runs, the
  // least before it ever ran).
  std::vector<qint64> provenUntilMs_;
  AllocationPlan plan_;
};

}  // namespace zelvaro::media::gst
