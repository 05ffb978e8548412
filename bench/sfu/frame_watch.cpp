#include "frame_watch.h"

namespace zelvaro::bench {

namespace {

// Whether the picture's top-left corner is bright: the mean luma of a sparse grid over it, above mid-grey.
bool cornerBright(const QVideoFrame& shown) {
  QVideoFrame frame(shown);
  if (frame.pixelFormat() != QVideoFrameFormat::Format_YUV420P || !frame.map(QVideoFrame::ReadOnly))
    return false;
  const int width = frame.width() / 8;
  const int height = frame.height() / 8;
  const int stride = frame.bytesPerLine(0);
  const uchar* luma = frame.bits(0);
  long sum = 0;
  long count = 0;
  for (int y = 0; y < height; y += 4)
    for (int x = 0; x < width; x += 4, ++count)
      sum += luma[y * stride + x];
  frame.unmap();
  return count > 0 && sum / count > 128;
}

}  // namespace

FrameWatch::FrameWatch(media::gst::VideoFrameHub* hub) : hub_(hub) {
  QObject::connect(&sink_, &QVideoSink::videoFrameChanged, &sink_, [this](const QVideoFrame& frame) {
    // A stopping track clears its sinks with an empty frame.
    if (!frame.isValid())
      return;
    if (!first_)
      first_ = std::chrono::steady_clock::now();
    size_ = frame.size();
    const bool bright = cornerBright(frame);
    if (bright && !bright_)
      flashes_.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count());
    bright_ = bright;
  });
  hub->subscribe(&sink_);
}

FrameWatch::~FrameWatch() {
  if (hub_)
    hub_->unsubscribe(&sink_);
}

}  // namespace zelvaro::bench
