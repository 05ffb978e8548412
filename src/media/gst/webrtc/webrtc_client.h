#pragma once

#include <chrono>
#include <memory>

#include "audio_playout.h"
#include "sfu.h"

namespace zelvaro::media::gst {

struct WebRtcOptions {
  // The receive jitter buffer: long enough to reorder a conversation's packets, short enough not to delay it.
  std::chrono::milliseconds jitterLatency{60};
  // How long a connected transport may hear nothing from the server before it counts as disconnected. The server
  // sends RTCP at least every 5 s while media flows, and webrtcbin alone never notices a server that went away.
  std::chrono::milliseconds silenceLimit{8000};
};

// The mediasoup-model SFU client over GStreamer's webrtcbin. Received audio plays through `playout`, which must
// outlive every device the client makes.
std::shared_ptr<sfu::Client> makeWebRtcClient(AudioPlayout& playout, WebRtcOptions options = {});

// Makes the process's DTLS certificate on a worker thread now, so the first transport does not wait for it. The
// application object, when there is one, waits for that thread before it is destroyed.
void warmUpWebRtc();

}  // namespace zelvaro::media::gst
