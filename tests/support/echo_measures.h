#pragma once

#include <vector>

namespace zelvaro::test {

// What a microphone heard, part by part, and what its voice processing sent on, sample by sample at 48 kHz from the
// microphone's first sample.
struct LoopRecording {
  std::vector<float> echo;   // the far end's voice coming back from the speaker
  std::vector<float> near;   // the near-end talker
  std::vector<float> noise;  // the near end's background noise
  std::vector<float> out;    // after the voice processing: what the far end receives
};

// Echo cancellation's figures, each NaN where its part of the recording is missing.
struct EchoFigures {
  double echoDbfs;            // the echo's level at the microphone while only the far end talks
  double erleDb;              // echo return loss enhancement from 2 s after the far end started talking, until the
                              // near end does
  double convergenceSeconds;  // from the far end's first word until every later half second's ERLE is >= 20 dB
  double nearKeptDb;          // the near end's level through the processing while both talk, against it alone
  double noiseReductionDb;    // the noise's level at the microphone against at the output, once it settled
};

// Judged 10 ms at a time: a part is talking where it is within 30 dB of its speech level, and silent 50 dB below.
EchoFigures measureEcho(const LoopRecording& recording);

}  // namespace zelvaro::test
