#include "sound_shapes.h"

#include <algorithm>
#include <vector>

namespace zelvaro::media::gst {

namespace {

struct Note {
  double frequency;  // Hz
  int lengthMs;
};

struct Shape {
  std::vector<Note> notes;  // one after the other
  double peak;              // full scale 1
  bool sustained;           // held at full level (the speaker test) rather than fading like a struck note
};

Shape shapeOf(Sound sound) {
  switch (sound) {
    case Sound::Test:
      return {{{660, 1200}}, 0.25, true};
    case Sound::Joined:  // a rising fifth
      return {{{659.3, 120}, {987.8, 300}}, 0.12, false};
    case Sound::Left:  // the same, falling
      return {{{987.8, 120}, {659.3, 300}}, 0.12, false};
    case Sound::Message:
      return {{{1318.5, 160}}, 0.10, false};
  }
  return {};
}

constexpr int kEdgeMs = 10;  // the rise of every note, and the fall of a held one: no click

}  // namespace

int soundLength(Sound sound) {
  int total = 0;
  for (const Note& note : shapeOf(sound).notes)
    total += note.lengthMs;
  return total;
}

SoundPoint soundAt(Sound sound, int ms) {
  const Shape shape = shapeOf(sound);
  int start = 0;
  for (const Note& note : shape.notes) {
    if (ms >= start && ms < start + note.lengthMs) {
      const int at = ms - start;
      const double rise = std::min(1.0, double(at + 1) / kEdgeMs);
      const double left = double(note.lengthMs - at) / note.lengthMs;
      const double fall = shape.sustained ? std::min(1.0, double(note.lengthMs - at) / kEdgeMs) : left * left;
      return {note.frequency, shape.peak * rise * fall};
    }
    start += note.lengthMs;
  }
  return {};
}

}  // namespace zelvaro::media::gst
