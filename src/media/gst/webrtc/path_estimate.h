#pragma once

#include <atomic>

namespace zelvaro::media::gst {

// What the transports of one connection learn about the path to the server, shared between them: the send side
// measures the round trip from the server's receiver reports, the receive side sizes its jitter buffers by it.
struct PathEstimate {
  std::atomic<int> roundTripMs{-1};  // -1 until measured
};

}  // namespace zelvaro::media::gst
