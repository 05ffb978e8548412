#pragma once

#include "acoustic_loop.h"
#include "echo_measures.h"

namespace zelvaro::test {

// A call heard through speakers: the far end talks alone, then the near end alone, both, the near end alone again (its
// time alone split around the double talk), then only the near end's noise is left.
struct EchoScenario {
  Room room;
  // The voice processing a call asks for; all off, the microphone as it is.
  bool echoCancellation = true;
  bool noiseSuppression = true;
  bool gainControl = true;
  double farAloneSeconds = 6;
  double bothSeconds = 3;
  double nearAloneSeconds = 3;
  double noiseSeconds = 3;
};

// Plays the scenario in real time through the engine (a GstCaptureSource's playout and microphone, the fake devices
// installed) in an acoustic loop and records what the microphone heard and what the far end receives. Throws
// std::runtime_error when espeak-ng is missing or the loop's premise (one clock) does not hold.
LoopRecording playEchoScenario(const EchoScenario& scenario);

}  // namespace zelvaro::test
