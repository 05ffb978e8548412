#include "frame_watch.h"

namespace zelvaro::bench {

FrameWatch::FrameWatch(media::gst::VideoFrameHub* hub) : hub_(hub) {
  QObject::connect(&sink_, &QVideoSink::videoFrameChanged, &sink_, [this](const QVideoFrame& frame) {
    // A stopping track clears its sinks with an empty frame.
    if (!frame.isValid())
      return;
    if (!first_)
      first_ = std::chrono::steady_clock::now();
    size_ = frame.size();
  });
  hub->subscribe(&sink_);
}

FrameWatch::~FrameWatch() {
  if (hub_)
    hub_->unsubscribe(&sink_);
}

}  // namespace zelvaro::bench
