#pragma once

#include <gst/gst.h>

namespace zelvaro::media::gst {

// For a pipeline whose bus nobody reads: every message is dropped as it is posted (errors are logged). A message left
// waiting holds its source, so an element taken out of a running pipeline would otherwise never be freed.
void dropBusMessages(GstElement* pipeline);

}  // namespace zelvaro::media::gst
