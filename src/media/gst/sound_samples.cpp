#include "sound_samples.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelvaro::media::gst {

namespace {

struct Note {
  double frequency;  // Hz
  int startMs;
  int lengthMs;
};

struct Shape {
  std::vector<Note> notes;
  double peak;     // of the whole sound, full scale 1
  bool sustained;  // held at full level (the speaker test) rather than fading like a struck note
};

Shape shapeOf(Sound sound) {
  switch (sound) {
    case Sound::Test:
      return {{{660, 0, 1200}}, 0.25, true};
    case Sound::Joined:  // a rising fifth
      return {{{659.3, 0, 220}, {987.8, 120, 300}}, 0.12, false};
    case Sound::Left:  // the same, falling
      return {{{987.8, 0, 220}, {659.3, 120, 300}}, 0.12, false};
    case Sound::Message:
      return {{{1318.5, 0, 160}}, 0.10, false};
  }
  return {};
}

// 0..1: a short rise against clicks, then either held with a short fall at the end or a decay over the note.
double envelope(int at, int length, bool sustained) {
  const int edge = kSoundRate / 200;  // 5 ms
  const double rise = std::min(1.0, double(at) / edge);
  if (sustained)
    return rise * std::min(1.0, double(length - at) / edge);
  const double left = double(length - at) / length;
  return rise * left * left;
}

}  // namespace

std::vector<qint16> soundSamples(Sound sound) {
  const Shape shape = shapeOf(sound);
  int total = 0;
  for (const Note& note : shape.notes)
    total = std::max(total, (note.startMs + note.lengthMs) * kSoundRate / 1000);
  std::vector<double> mixed(size_t(total), 0.0);
  for (const Note& note : shape.notes) {
    const int start = note.startMs * kSoundRate / 1000;
    const int length = note.lengthMs * kSoundRate / 1000;
    for (int i = 0; i < length; ++i)
      mixed[size_t(start + i)] +=
          envelope(i, length, shape.sustained) * std::sin(2 * std::numbers::pi * note.frequency * i / kSoundRate);
  }
  const double loudest = std::max(1e-9, std::abs(*std::max_element(mixed.begin(), mixed.end(), [](double a, double b) {
                                    return std::abs(a) < std::abs(b);
                                  })));
  std::vector<qint16> samples(mixed.size());
  std::transform(mixed.begin(), mixed.end(), samples.begin(),
                 [&](double value) { return qint16(std::lround(value / loudest * shape.peak * 32767)); });
  return samples;
}

}  // namespace zelvaro::media::gst
