/*
 * Builds the shortened copies of Timings that tests run with: each listed duration and each
 * reconnect pause is divided, while counts and the byte limit keep their values.
 */
#include "timings.h"

#include <algorithm>

namespace zelvaro {

namespace {
milliseconds scale(milliseconds d, int divisor) {
  // Integer division can reach zero, e.g. 300 ms / 1000; the 1 ms floor keeps every duration
  // positive.
  return std::max(milliseconds{1}, d / divisor);
}
}  // namespace

Timings Timings::scaledDown(int divisor) const {
  Timings t = *this;
  for (milliseconds* d :
       {&t.httpExchange, &t.socketReady, &t.signalingRequest, &t.signalingPing, &t.signalingSilence, &t.mediaDelivered,
        &t.consumeRetry, &t.transportReadinessInterval, &t.flash, &t.reactionLifetime, &t.reactionFade, &t.snackBar,
        &t.linkPoll, &t.sourcePreview, &t.layerDebounce})
    *d = scale(*d, divisor);
  for (milliseconds& pause : t.reconnectPauses)
    pause = scale(pause, divisor);
  return t;
}

}  // namespace zelvaro
