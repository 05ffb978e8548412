#pragma once

#include <array>

namespace zelvaro {

// What the room shows of a participant's camera.
struct VideoDemand {
  double height = 0;   // of the tile, in device pixels
  bool small = false;  // a thumbnail beside a presentation, where nobody watches motion closely
  bool shown = true;   // some of it is on screen
  bool operator==(const VideoDemand&) const = default;
};

// Simulcast layers of a camera to receive: spatial 0 to 2 (180, 360 and 720 lines), temporal 0 to 2 (a quarter, half
// and all of the frame rate).
struct LayerChoice {
  int spatial = 2;
  int temporal = 2;
  bool operator==(const LayerChoice&) const = default;
};

// The picture height of each spatial layer of a camera sent at 720 lines in three layers, as this client sends.
inline constexpr std::array<double, 3> kLayerHeights{180, 360, 720};

// The smallest spatial layer whose height covers the tile, at the whole frame rate, or at half of it for a small
// thumbnail; the least there is for a tile off screen (nothing of it is decoded).
LayerChoice layersFor(const VideoDemand& demand);

}  // namespace zelvaro
