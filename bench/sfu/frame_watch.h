#pragma once

#include <QPointer>
#include <QSize>
#include <QVideoSink>
#include <chrono>
#include <optional>

#include "video_frames.h"

namespace zelvaro::bench {

// A video sink subscribed to one track's frames, as the tile showing the track subscribes one: it notes when the
// first picture arrived and the size of the latest.
class FrameWatch {
 public:
  explicit FrameWatch(media::gst::VideoFrameHub* hub);
  ~FrameWatch();
  FrameWatch(const FrameWatch&) = delete;
  FrameWatch& operator=(const FrameWatch&) = delete;

  std::optional<std::chrono::steady_clock::time_point> first() const { return first_; }
  QSize size() const { return size_; }

 private:
  QPointer<media::gst::VideoFrameHub> hub_;
  QVideoSink sink_;
  std::optional<std::chrono::steady_clock::time_point> first_;
  QSize size_;
};

}  // namespace zelvaro::bench
