#pragma once

namespace zelvaro::media::gst {

// Asks for the heap's free memory to go back to the system a little later (UI thread). Freed decoder buffers and
// pipelines stay in the allocator's per-thread arenas otherwise, and a long meeting with people coming and going
// holds ever more of them; one trim follows a burst of requests.
void requestHeapTrim();

}  // namespace zelvaro::media::gst
