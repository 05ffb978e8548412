#pragma once

#include <QtGlobal>
#include <chrono>
#include <vector>

namespace zelvaro {

using std::chrono::milliseconds;

// Every duration and limit the product uses, with the product's values as defaults. Tests pass scaled-down copies.
struct Timings {
  milliseconds httpExchange{15000};           // one whole REST exchange, status and body
  milliseconds socketReady{10000};            // WebSocket handshake of the signaling channel
  milliseconds signalingRequest{10000};       // each signaling request's reply
  milliseconds signalingPing{5000};           // how often the signaling channel is probed with a WebSocket ping
  milliseconds signalingSilence{15000};       // a ping unanswered (no frame at all) this long: the channel is dropped
  qint64 signalingMessageBytes = 512 * 1024;  // a larger message from the media server closes the channel
  milliseconds mediaDelivered{15000};         // a producer or consumer delivered by the SFU client
  int consumeWindow = 4;                      // consumes under way on the server at once
  int consumeTries = 4;                       // tries of a consume the server refuses
  milliseconds consumeRetry{300};             // pause before the second try, growing with each further one
  int transportReadinessTries = 50;           // polls of a transport before it counts as not ready
  milliseconds transportReadinessInterval{100};
  milliseconds flash{4000};             // banner text
  milliseconds reactionLifetime{3500};  // a reaction on screen
  milliseconds reactionFade{3400};      // how long a reaction is drawn fading
  int reactionsKept = 30;               // reactions on screen at once; a new one pushes the oldest out
  int chatKept = 500;                   // chat messages kept, the newest; older ones leave the history
  std::vector<milliseconds> reconnectPauses{milliseconds{500},  milliseconds{1000}, milliseconds{2000},
                                            milliseconds{4000}, milliseconds{8000}, milliseconds{8000},
                                            milliseconds{8000}, milliseconds{8000}};
  milliseconds snackBar{4000};
  milliseconds linkPoll{2000};       // how often the links' quality is measured and rated while joined
  milliseconds sourcePreview{1500};  // the pause between two rounds of the share picker's live pictures
  milliseconds layerDebounce{300};   // a layout settles this long before the received layers follow it

  // A copy with every duration divided by `divisor` (at least 1 ms each); counts stay as they are.
  Timings scaledDown(int divisor) const;
};

}  // namespace zelvaro
