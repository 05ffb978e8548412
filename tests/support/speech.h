#pragma once

#include <QString>
#include <vector>

namespace zelvaro::test {

// The acoustic tests' sample rate: the microphone pipeline's.
inline constexpr int kSpeechRate = 48000;

// `text` spoken by espeak-ng in `voice` (e.g. "en", "en+f3"), as 48 kHz mono samples in [-1, 1], scaled so that its
// speech (the louder half of its 10 ms frames) has the given RMS level in dBFS. Empty when espeak-ng is missing or
// fails.
std::vector<float> speech(const QString& text, const QString& voice, double levelDbfs);

}  // namespace zelvaro::test
