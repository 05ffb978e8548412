/*
 * Picks which simulcast layers of one camera tile to receive.
 */
#include "video_layers.h"

#include <cstddef>

namespace zelvaro {

LayerChoice layersFor(const VideoDemand& demand) {
  if (!demand.shown)
    return {0, 0};
  int spatial = 0;
  // Height 400 passes 180 and 360 and stops at spatial 2; height 360 stops at 1.
  while (spatial + 1 < int(kLayerHeights.size()) && kLayerHeights[std::size_t(spatial)] < demand.height)
    ++spatial;
  return {spatial, demand.small ? 1 : 2};
}

}  // namespace zelvaro
