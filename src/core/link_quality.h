#pragma once

#include "media.h"
#include "sfu.h"

namespace zelvaro {

// How well a link carries media, as the room shows it; Unknown while nothing was measured. The known values are in
// order of worsening.
enum class LinkQuality { Unknown, Good, Fair, Poor };

// Rates what the engine measured of one link. Only known fields count; the layer and bit rate rules apply to video
// only (audio needs a few tens of kilobits and has no layers), so an audio link is rated on loss and round trip.
LinkQuality rateLink(const sfu::LinkReport& report, media::MediaKind kind);

}  // namespace zelvaro
