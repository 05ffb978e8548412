#pragma once

#include "media.h"
#include "sfu.h"

namespace zelvaro {

// How well a link carries media, as the room shows it; Unknown while nothing was measured. The known values are in
// order of worsening.
enum class LinkQuality { Unknown, Good, Fair, Poor };

// Rates what the engine measured of one link: its loss, its round trip and, for video, how many simulcast layers it
// carries. Only known fields count. The bit rate is not rated: a still or simple picture needs few bits on a perfect
// link.
LinkQuality rateLink(const sfu::LinkReport& report, media::MediaKind kind);

}  // namespace zelvaro
