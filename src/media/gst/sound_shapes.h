#pragma once

#include "media.h"

namespace zelvaro::media::gst {

// What a sound plays at a moment: a sine tone's frequency and its level (0 to 1 of full scale).
struct SoundPoint {
  double frequency = 0;
  double level = 0;
};

// How long the sound lasts, in milliseconds.
int soundLength(Sound sound);

// The sound `ms` after its start: soft-edged notes one after the other, quiet beside speech (the cues peak at about
// -18 dBFS, the speaker test at -12 dBFS); silence outside the sound.
SoundPoint soundAt(Sound sound, int ms);

}  // namespace zelvaro::media::gst
