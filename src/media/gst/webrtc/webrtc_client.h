#pragma once

#include <chrono>
#include <memory>

#include "audio_playout.h"
#include "sfu.h"

namespace zelvaro::media::gst {

struct WebRtcOptions {
  // Adds the loopback address to ICE gathering, which libnice skips by default; for a server on this machine.
  bool loopback = false;
  // The receive jitter buffer: long enough to reorder a conversation's packets, short enough not to delay it.
  std::chrono::milliseconds jitterLatency{60};
  // How long received media may stay away on a connected transport before it counts as disconnected.
  std::chrono::milliseconds mediaTimeout{6000};
};

// The mediasoup-model SFU client over GStreamer's webrtcbin. Received audio plays through `playout`, which must
// outlive every device the client makes.
std::shared_ptr<sfu::Client> makeWebRtcClient(AudioPlayout& playout, WebRtcOptions options = {});

// Makes the process's DTLS certificate on a worker thread now, so the first transport does not wait for it.
void warmUpWebRtc();

}  // namespace zelvaro::media::gst
