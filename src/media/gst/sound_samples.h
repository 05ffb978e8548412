#pragma once

#include <QtGlobal>
#include <vector>

#include "media.h"

namespace zelvaro::media::gst {

// The sample rate of soundSamples().
inline constexpr int kSoundRate = 48000;

// The sound as 16-bit mono samples at kSoundRate: soft-edged sine notes, quiet beside speech (the cues peak at about
// -18 dBFS, the speaker test at -12 dBFS).
std::vector<qint16> soundSamples(Sound sound);

}  // namespace zelvaro::media::gst
